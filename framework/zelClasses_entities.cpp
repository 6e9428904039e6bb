#include "framework/zelClasses_entities.h"

#include <cstring>

#include "platform/Format.h"

namespace vantrel {

TzelEntity* TzelEntities::Add(const String& name, const String& value, TEntityRenderWays way) {
  Owned<TzelEntity> entity = New<TzelEntity>();
  entity->SetName(name);
  entity->FValue = value;
  entity->FWay = way;
  entity->FNLen = static_cast<int32_t>(name.size());
  entity->FVLen = static_cast<int32_t>(value.size());
  TzelEntity* const result = entity.get();
  TzelObjectList<TzelEntity>::Add(std::move(entity));
  return result;
}

TzelEntity* TzelEntities::Add(const String& name, int32_t value) {
  return Add(name, IntToStr(value), TEntityRenderWays{erwEncode, erwDecode});
}

TzelEntity* TzelEntities::Find(StringView name) const {
  for (TzelEntity* entity : *this)
    if (entity->Name() == name) return entity;
  return nullptr;
}

void TzelEntities::DeleteName(StringView name) {
  if (TzelEntity* entity = Find(name)) TzelObjectList<TzelEntity>::Delete(entity);
}

const String& TzelEntities::Decode(StringView name) const {
  if (const TzelEntity* entity = Find(name)) return entity->Value();
  throw EzelException(Format(msg::SzelEntityNotFound, {name}));
}

const String& TzelEntities::Encode(StringView value) const {
  for (const TzelEntity* entity : *this)
    if (entity->Value() == value) return entity->Name();
  throw EzelException(Format(msg::SzelEntityNotFound, {value}));
}

void TzelEntities::Notify(TzelEntity* item, TCollectionNotification action) {
  FTable.Valid = false;
  TzelObjectList<TzelEntity>::Notify(item, action);
}

const TzelEntities::TScanTable& TzelEntities::Table() const {
  if (FTable.Valid) return FTable;
  FTable = TScanTable();
  for (const TzelEntity* entity : *this) {
    FTable.Entities.push_back(entity);
    if (!entity->Value().empty()) FTable.First[erwEncode][entity->Value()[0] & 0xFF] = true;
    if (!entity->Name().empty()) FTable.First[erwDecode][entity->Name()[0] & 0xFF] = true;
  }
  FTable.Valid = true;
  return FTable;
}

// Calls onMatch(entity, index, position) for every match of one pass.
template <class F>
void TzelEntities::Scan(StringView text, TEntityRenderWay way, F&& onMatch) const {
  const TScanTable& table = Table();
  const bool* first = table.First[way];
  const Char* const start = text.data();
  const size_t length = text.size();
  size_t i = 0;
  while (i < length) {
    if (!first[start[i] & 0xFF]) {
      ++i;
      continue;
    }
    size_t taken = 1;
    for (size_t e = 0; e < table.Entities.size(); ++e) {
      const TzelEntity* entity = table.Entities[e];
      const String& match = way == erwEncode ? entity->Value() : entity->Name();
      if (match.empty() || match.size() > length - i) continue;
      if (std::memcmp(start + i, match.data(), match.size() * sizeof(Char)) != 0) continue;
      onMatch(entity, static_cast<int32_t>(e), start + i);
      taken = match.size();
      break;
    }
    i += taken;
  }
}

TReplaceArr TzelEntities::CreateReplaceArr(StringView value, TEntityRenderWay way) const {
  TReplaceArr result;
  Scan(value, way, [&](const TzelEntity*, int32_t index, const Char* pos) {
    if (result.size() == result.capacity()) result.reserve(result.capacity() + 1000);
    result.push_back(TReplaceRec{index, pos});
  });
  result.shrink_to_fit();
  return result;
}

void TzelEntities::RenderTextTo(StringView text, TEntityRenderWay way, String& out) const {
  // One pass collects the matches (on the stack for the usual few), the result is sized once.
  constexpr size_t kLocal = 32;
  const TzelEntity* localEntity[kLocal];
  const Char* localPos[kLocal];
  std::vector<const TzelEntity*> moreEntity;
  std::vector<const Char*> morePos;
  size_t count = 0;
  int64_t grow = 0;
  Scan(text, way, [&](const TzelEntity* entity, int32_t, const Char* pos) {
    if (count < kLocal) {
      localEntity[count] = entity;
      localPos[count] = pos;
    } else {
      moreEntity.push_back(entity);
      morePos.push_back(pos);
    }
    ++count;
    grow += way == erwEncode ? entity->DiffLen() : -entity->DiffLen();
  });
  if (count == 0) {
    out.append(text);
    return;
  }
  const size_t base = out.size();
  out.resize(base + static_cast<size_t>(static_cast<int64_t>(text.size()) + grow));
  Char* dest = out.data() + base;
  const Char* from = text.data();
  for (size_t m = 0; m < count; ++m) {
    const TzelEntity* entity = m < kLocal ? localEntity[m] : moreEntity[m - kLocal];
    const Char* pos = m < kLocal ? localPos[m] : morePos[m - kLocal];
    const size_t before = static_cast<size_t>(pos - from);
    std::memcpy(dest, from, before * sizeof(Char));
    dest += before;
    const String& replacement = way == erwEncode ? entity->Name() : entity->Value();
    std::memcpy(dest, replacement.data(), replacement.size() * sizeof(Char));
    dest += replacement.size();
    from = pos + (way == erwEncode ? entity->VLen() : entity->NLen());
  }
  const size_t rest = static_cast<size_t>(text.data() + text.size() - from);
  std::memcpy(dest, from, rest * sizeof(Char));
}

String TzelEntities::RenderText(StringView text, TEntityRenderWay way) const {
  String result;
  RenderTextTo(text, way, result);
  return result;
}

}  // namespace vantrel
