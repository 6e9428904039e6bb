// Compiled only by tests/weak_vtables/check_planted.sh: one class without an out-of-line virtual
// member (reported) beside one whose destructor is declared out of line (not reported).
#include "platform/Objects.h"

namespace vantrel {

class TPlantedWeak : public TObject {  // planted: weak
 public:
  int Value() const { return 1; }
};

class TPlantedAnchored : public TObject {
 public:
  ~TPlantedAnchored() override;
};

int PlantedUse() {
  TPlantedWeak weak;
  TPlantedAnchored anchored;
  return weak.Value();
}

}  // namespace vantrel
