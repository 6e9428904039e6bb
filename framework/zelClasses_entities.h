// zelClasses (entities): TzelEntities, a table of entities (a name that stands for a text) with a
// one-pass replacement of every entity text by its name (encoding) or every name by its text
// (decoding). The filers escape and unescape property texts with it.
//
// One pass, left to right: at each position whose character could start a match (its low byte is
// in the set of first characters), the entities are tried in table order and the first whose
// match text follows is taken; the scan goes on after it. So the first entity wins, not the
// longest; matches never overlap and replaced text is not scanned again. The stretches between
// matches are copied whole; a text without a match comes back unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/zelClasses.h"
#include "platform/Sets.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelEntityNotFound = u"Entity %s not found";
}  // namespace msg

enum TEntityRenderWay { erwEncode, erwDecode };
using TEntityRenderWays = TSet<TEntityRenderWay, 2>;

class TzelEntity : public TzelNameObject {
 public:
  ~TzelEntity() override;
  const String& Value() const { return FValue; }
  TEntityRenderWays Way() const { return FWay; }
  int32_t VLen() const { return FVLen; }
  int32_t NLen() const { return FNLen; }
  int32_t DiffLen() const { return FNLen - FVLen; }

 private:
  friend class TzelEntities;
  String FValue;
  TEntityRenderWays FWay;
  int32_t FVLen = 0;
  int32_t FNLen = 0;
};

// A match of one pass: the entity's index in the table and the position in the source text.
struct TReplaceRec {
  int32_t Index = 0;
  const Char* Pos = nullptr;
};
using TReplaceArr = std::vector<TReplaceRec>;

class TzelEntities : public TzelObjectList<TzelEntity> {
 public:
  // Appends an entity; its lengths are fixed here. Name and value must not be empty.
  TzelEntity* Add(const String& name, const String& value, TEntityRenderWays way);
  // The decimal text of value, for both ways.
  TzelEntity* Add(const String& name, int32_t value);
  // The first entity named exactly `name`, or nullptr.
  TzelEntity* Find(StringView name) const;
  // Removes and frees the entity Find gives; nothing when none.
  void DeleteName(StringView name);
  // The text of the entity named `name`; EzelException "Entity <name> not found" when none.
  const String& Decode(StringView name) const;
  // The name of the first entity whose text is `value`; EzelException when none.
  const String& Encode(StringView value) const;

  // The matches of one pass over `value` (see the header comment).
  TReplaceArr CreateReplaceArr(StringView value, TEntityRenderWay way) const;
  // `text` with every match replaced: texts by names (erwEncode) or names by texts (erwDecode).
  String RenderText(StringView text, TEntityRenderWay way) const;
  // The same, appended to `out`.
  void RenderTextTo(StringView text, TEntityRenderWay way, String& out) const;
  // The same, each piece of the result handed to `put` in order (no text is built).
  void RenderTextPieces(StringView text, TEntityRenderWay way,
                        const std::function<void(StringView)>& put) const;
  // True when no character of the text can start an entity of that way: it renders as it stands.
  [[nodiscard]] bool IsPlain(StringView text, TEntityRenderWay way) const;

 protected:
  void Notify(TzelEntity* item, TCollectionNotification action) override;

 private:
  // The table as flat arrays for the scan, rebuilt after a change.
  struct TScanTable {
    bool Valid = false;
    bool First[2][256] = {};
    std::vector<const TzelEntity*> Entities;
  };
  const TScanTable& Table() const;
  static const TzelEntity* MatchAt(const TScanTable& table, TEntityRenderWay way, const Char* p,
                                   const Char* end, int32_t& index);
  template <class F>
  void Scan(StringView text, TEntityRenderWay way, F&& onMatch) const;

  mutable TScanTable FTable;
};

}  // namespace vantrel
