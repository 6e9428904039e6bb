// The registration audit shared by every library's test executable: a table of the classes a
// library streams or creates by name, each with its parent and the properties its header
// publishes, checked against the frozen registry. A class missing from the registry would be
// skipped silently by readers, so each library keeps its table next to its tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/Rtti.h"

namespace vantrel::audit {

struct TPublished {
  const char16_t* Name;
  TTypeKind Kind;
  bool Writable;
};

struct TAuditedClass {
  const char16_t* Name;
  const char16_t* Parent;              // nullptr for TObject
  bool CreatedByName;                  // a reader creates it from its name
  std::vector<TPublished> Properties;  // all of them, inherited first, in order
};

struct TAuditedEnum {
  const char16_t* Name;
  const TEnumInfo* Info;  // EnumInfo<E>()
  std::vector<String> Names;
};

inline void CheckClasses(const std::vector<TAuditedClass>& table) {
  ASSERT_TRUE(RegistryFrozen()) << "RegisterAll has not run";
  for (const TAuditedClass& row : table) {
    SCOPED_TRACE(StringToUtf8(row.Name));
    const TClassInfo* info = FindClassInfo(row.Name);
    ASSERT_NE(info, nullptr) << "not registered";
    EXPECT_EQ(info->ClassName(), row.Name);
    if (row.Parent) {
      ASSERT_NE(info->ClassParent(), nullptr);
      EXPECT_EQ(info->ClassParent()->ClassName(), row.Parent);
    } else {
      EXPECT_EQ(info->ClassParent(), nullptr);
    }
    EXPECT_EQ(info->CanCreate(), row.CreatedByName);
    if (row.CreatedByName) {
      const auto made = CreateObjectByName(row.Name);
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->ClassInfo(), info);
    }
    std::vector<String> names, expected;
    for (const TPropInfo* p : info->Properties()) names.push_back(p->Name());
    for (const TPublished& p : row.Properties) expected.push_back(p.Name);
    EXPECT_EQ(names, expected);
    for (const TPublished& p : row.Properties) {
      SCOPED_TRACE(StringToUtf8(p.Name));
      const TPropInfo* prop = info->FindProperty(p.Name);
      ASSERT_NE(prop, nullptr);
      EXPECT_EQ(prop->Kind(), p.Kind);
      EXPECT_TRUE(prop->HasGetter());
      EXPECT_EQ(prop->HasSetter(), p.Writable);
    }
  }
}

inline void CheckEnums(const std::vector<TAuditedEnum>& table) {
  for (const TAuditedEnum& row : table) {
    SCOPED_TRACE(StringToUtf8(row.Name));
    ASSERT_NE(row.Info, nullptr) << "not registered";
    EXPECT_EQ(row.Info->Name(), row.Name);
    EXPECT_EQ(row.Info->Names(), row.Names);
  }
}

}  // namespace vantrel::audit
