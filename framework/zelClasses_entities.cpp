/*
 * Keeps name and value pairs and swaps one for the other in text: the encode way finds values and
 * puts in names, and the decode way finds names and puts in values. Lookups walk the list in
 * order, and the first match wins. Text scans use a table that is built on first use and dropped
 * by Notify on every list change. It holds the entities in list order and, for each way, a flag
 * for each low byte that a match text can start with. Scan, RenderTextTo and RenderTextPieces
 * share one loop: skip unflagged characters, try MatchAt, then move past a match.
 */
#include "framework/zelClasses_entities.h"

#include <cstring>

#include "platform/Format.h"

namespace vantrel {

// NLen and VLen keep the text lengths that the scans move forward by after a match.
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
  // The number's decimal text, marked for both ways.
  return Add(name, IntToStr(value), TEntityRenderWays{erwEncode, erwDecode});
}

TzelEntity* TzelEntities::Find(StringView name) const {
  // The comparison is exact and case-sensitive; with duplicate names the first one added wins, and
  // DeleteName removes only that one.
  for (TzelEntity* entity : *this)
    if (entity->Name() == name) return entity;
  return nullptr;
}

void TzelEntities::DeleteName(StringView name) {
  if (TzelEntity* entity = Find(name)) TzelObjectList<TzelEntity>::Delete(entity);
}

const String& TzelEntities::Decode(StringView name) const {
  if (const TzelEntity* entity = Find(name)) return entity->Value();
  // An unknown name raises EzelException rather than giving an empty text.
  throw EzelException(Format(msg::SzelEntityNotFound, {name}));
}

const String& TzelEntities::Encode(StringView value) const {
  for (const TzelEntity* entity : *this)
    if (entity->Value() == value) return entity->Name();
  throw EzelException(Format(msg::SzelEntityNotFound, {value}));
}

void TzelEntities::Notify(TzelEntity* item, TCollectionNotification action) {
  // Any change to the list marks the scan table invalid, so the next scan rebuilds it from the
  // current list.
  FTable.Valid = false;
  TzelObjectList<TzelEntity>::Notify(item, action);
}

const TzelEntities::TScanTable& TzelEntities::Table() const {
  if (FTable.Valid) return FTable;
  FTable = TScanTable();
  for (const TzelEntity* entity : *this) {
    FTable.Entities.push_back(entity);
    // Only the low byte of the first character is flagged, so characters that share it pass the
    // filter and MatchAt decides. Encoding flags the starts of values, decoding the starts of
    // names.
    if (!entity->Value().empty()) FTable.First[erwEncode][entity->Value()[0] & 0xFF] = true;
    if (!entity->Name().empty()) FTable.First[erwDecode][entity->Name()[0] & 0xFF] = true;
  }
  FTable.Valid = true;
  return FTable;
}

// The first entity (in table order) whose match text starts at `p`, or nullptr.
const TzelEntity* TzelEntities::MatchAt(const TScanTable& table, TEntityRenderWay way, const Char* p,
                                        const Char* end, int32_t& index) {
  const size_t left = static_cast<size_t>(end - p);
  for (size_t e = 0; e < table.Entities.size(); ++e) {
    const TzelEntity* entity = table.Entities[e];
    const String& match = way == erwEncode ? entity->Value() : entity->Name();
    // Empty match texts are skipped because they would match everywhere without moving on. The
    // first entity in list order wins, so an earlier "a" beats a later "ab" at "ab".
    if (match.empty() || match.size() > left) continue;
    if (std::memcmp(p, match.data(), match.size() * sizeof(Char)) != 0) continue;
    index = static_cast<int32_t>(e);
    return entity;
  }
  return nullptr;
}

// Calls onMatch(entity, index, position) for every match of one pass.
template <class F>
void TzelEntities::Scan(StringView text, TEntityRenderWay way, F&& onMatch) const {
  const TScanTable& table = Table();
  const bool* const first = table.First[way];
  const Char* p = text.data();
  const Char* const end = p + text.size();
  while (p != end) {
    // An unflagged character cannot start any match text, so MatchAt is not called for it.
    if (!first[static_cast<uint8_t>(*p)]) {
      ++p;
      continue;
    }
    int32_t index = 0;
    const TzelEntity* entity = MatchAt(table, way, p, end, index);
    if (!entity) {
      ++p;
      continue;
    }
    onMatch(entity, index, p);
    // Moving forward by the matched text's length keeps matches from overlapping; after a failed
    // try only one character is passed.
    p += way == erwEncode ? entity->VLen() : entity->NLen();
  }
}

TReplaceArr TzelEntities::CreateReplaceArr(StringView value, TEntityRenderWay way) const {
  TReplaceArr result;
  Scan(value, way, [&](const TzelEntity*, int32_t index, const Char* pos) {
    // Capacity grows by 1000 entries at a time and is trimmed at the end; the positions point into
    // value and hold only while that text lives.
    if (result.size() == result.capacity()) result.reserve(result.capacity() + 1000);
    result.push_back(TReplaceRec{index, pos});
  });
  result.shrink_to_fit();
  return result;
}

void TzelEntities::RenderTextTo(StringView text, TEntityRenderWay way, String& out) const {
  const TScanTable& table = Table();
  const bool* const first = table.First[way];
  const Char* p = text.data();
  const Char* const end = p + text.size();
  const Char* copied = p;  // the text before it is in `out`
  for (;;) {
    while (p != end && !first[static_cast<uint8_t>(*p)]) ++p;
    if (p == end) break;
    int32_t index = 0;
    const TzelEntity* entity = MatchAt(table, way, p, end, index);
    if (!entity) {
      ++p;
      continue;
    }
    // Unmatched text goes over in one append per run. Example: decoding with an entity named
    // "&lt;" valued "<", the text "a&lt;b" appends "a", "<", then "b".
    out.append(copied, static_cast<size_t>(p - copied));
    out.append(way == erwEncode ? entity->Name() : entity->Value());
    p += way == erwEncode ? entity->VLen() : entity->NLen();
    copied = p;
  }
  // This adds the tail after the last match; out keeps what it held before the call.
  out.append(copied, static_cast<size_t>(end - copied));
}

void TzelEntities::RenderTextPieces(StringView text, TEntityRenderWay way,
                                    const std::function<void(StringView)>& put) const {
  const TScanTable& table = Table();
  const bool* const first = table.First[way];
  const Char* p = text.data();
  const Char* const end = p + text.size();
  const Char* copied = p;  // the text before it has been handed over
  for (;;) {
    while (p != end && !first[static_cast<uint8_t>(*p)]) ++p;
    if (p == end) break;
    int32_t index = 0;
    const TzelEntity* entity = MatchAt(table, way, p, end, index);
    if (!entity) {
      ++p;
      continue;
    }
    // Empty runs are not handed over; the pieces are views into text and into the entities' texts,
    // not copies.
    if (p != copied) put(StringView(copied, static_cast<size_t>(p - copied)));
    put(way == erwEncode ? entity->Name() : entity->Value());
    p += way == erwEncode ? entity->VLen() : entity->NLen();
    copied = p;
  }
  if (end != copied) put(StringView(copied, static_cast<size_t>(end - copied)));
}

bool TzelEntities::IsPlain(StringView text, TEntityRenderWay way) const {
  const bool* const first = Table().First[way];
  // True means no character can start a match, so rendering would give the text back unchanged;
  // False only means that some character passes the first-character filter.
  for (const Char c : text)
    if (first[static_cast<uint8_t>(c)]) return false;
  return true;
}

String TzelEntities::RenderText(StringView text, TEntityRenderWay way) const {
  String result;
  // The result may grow or shrink, so the text's size serves only as a first guess.
  result.reserve(text.size());
  RenderTextTo(text, way, result);
  return result;
}

TzelEntity::~TzelEntity() = default;

}  // namespace vantrel
