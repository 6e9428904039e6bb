/*
 * Registers the shared test classes with the RTTI builder, once, from the start-up chain.
 */
#include "krn_fixtures.h"

#include <mutex>

#include "platform/RttiBuilder.h"

namespace krn_test {

void RegisterFixtures() {
  static std::once_flag once;
  // call_once makes repeated calls harmless. RegisterFramework runs before the fixture classes
  // that derive from framework types.
  std::call_once(once, [] {
    RegisterFramework();
    RegisterClass<TSample, TzelObject>(u"TSample")
        .Property(u"Count", &TSample::Count, &TSample::Count)
        .Property(u"Title", &TSample::Title, &TSample::Title)
        .Property(u"Active", &TSample::Active, &TSample::Active)
        .Property(u"Note", &TSample::Note, &TSample::Note);
    RegisterClass<I, TKRNItem>(u"I").Property(u"N", &I::N, &I::N);
    RegisterClass<TIList, TKRNItems>(u"TIList");
    RegisterClass<P, TKRNProfile>(u"P").Property(u"L", &P::L).Property(u"S", &P::S);
  });
}
const bool kKrnFixturesRegistered = AddRegistration(&RegisterFixtures);  // runs at start-up

}  // namespace krn_test
