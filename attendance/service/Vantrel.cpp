#include "attendance/service/Vantrel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "attendance/service/wynDBManager.h"
#include "base/tavLogs.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelClasses_logger.h"
#include "platform/RttiBuilder.h"
#include "platform/Strings.h"
#include "platform/ZStreams.h"

namespace vantrel {

// ---- TVantrel -----------------------------------------------------------------------------------

void TVantrel::Created() {
  ThuxDataCommandServer::Created();
  SetPort(u"980");
  FDevice = New<TZKDLLFingerPrintDevice>();
  FDevice->OnImage = [this](TObject* sender, TGreyBitmap* image, int32_t quality) {
    DoImage(sender, image, quality);
  };
  FDevice->OnInfo = [this](TObject* sender, const String& text) { DoInfo(sender, text); };
  FDevice->OnCheck = [this](TObject* sender, const String& templ, int32_t quality, bool& accept) {
    DoCheck(sender, templ, quality, accept);
  };
  RegisterCommand<TDBSyncCommand>(u"Sync");
  RegisterCommand<TDBReadAttcCommand>(u"ReadAttc");
  RegisterCommand<TDBReadLastAttcCommand>(u"ReadLastAttc");
}

void TVantrel::BeforeDestruction() noexcept {
  // The listener goes first (the base stops it), while the device still exists for nothing
  // but the commands; then the device.
  ThuxDataCommandServer::BeforeDestruction();
  FDevice.reset();
}

Owned<TquListener> TVantrel::DoCreateListener() { return New<TkxCommandListener>(); }

void TVantrel::DoStart() {
  ThuxDataCommandServer::DoStart();
  InitializeStartingThread();
  FDevice->Connect();
}

void TVantrel::DoImage(TObject*, TGreyBitmap*, int32_t) {}

void TVantrel::DoInfo(TObject*, const String&) {}

void TVantrel::DoCheck(TObject*, const String& templ, int32_t quality, bool& accept) {
  accept = DBManager()->Check(FDevice.get(), templ, quality, FDevice->CapturedAt());
}

// ---- the commands -------------------------------------------------------------------------------

void TDBCommand::Execute(TStreamDataWriter& reply) {
  BeginLogTickDebug();
  try {
    DoExecute(reply);
  } catch (const Exception& e) {
    LogToFileFmt(u"Error Execute Command[%s]: %s", {ClassName(), e.Message()});
    EndLogTickFormat(u"Execute Command [%s]", {Request() ? Request()->Name() : String()});
    throw;
  }
  EndLogTickFormat(u"Execute Command [%s]", {Request() ? Request()->Name() : String()});
}

namespace {

// A Sync replaces who is active: data read in part would deactivate everyone it does not name.
// Its text must therefore be the whole KRN text of a TwynData: its own opening line first, the
// root's closing line (an unindented "}") last. The reasons name no value: they reach the file
// log.
[[noreturn]] void RefuseSyncData(const char16_t* reason) {
  throw EzelException(String(u"Invalid Sync data: ") + reason);
}

void CheckWholeSyncText(const uint8_t* bytes, size_t size) {
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {  // a byte-order mark
    bytes += 2;
    size -= 2;
  }
  if (size % 2 != 0) RefuseSyncData(u"not UTF-16 text");
  const size_t chars = size / 2;
  const size_t edge = std::min<size_t>(chars, 256);
  String head = Utf16LEToString(bytes, edge * 2);
  String tail = Utf16LEToString(bytes + (chars - edge) * 2, edge * 2);
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t first = 0;
  while (first < head.size() && blank(head[first])) ++first;
  head.erase(0, first);
  while (!tail.empty() && blank(tail.back())) tail.pop_back();
  const String root = u"TwynData";
  size_t brace = root.size();
  while (brace < head.size() && head[brace] == u' ') ++brace;
  if (head.compare(0, root.size(), root) != 0 || brace >= head.size() || head[brace] != u'{')
    RefuseSyncData(u"not the text of TwynData");
  if (tail.size() < 2 || tail.back() != u'}' || tail[tail.size() - 2] != u'\n')
    RefuseSyncData(u"the text is cut short");
}

// The integer properties of the records ("ID", "Element", "Finger"): the text reader takes a value
// it cannot read as 0, and person 0 would replace the real one while everyone else is deactivated.
// Each such line must hold a decimal 32-bit integer. Lines are looked at by their property name
// alone (any case, any blanks around it and around "=", as the reader takes them): string values
// are quoted on their own line, so no value can look like a property.
bool IsIntegerProperty(std::u16string_view name) {
  return SameText(name, u"ID") || SameText(name, u"Element") || SameText(name, u"Finger");
}

bool IsInt32Text(std::u16string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  if (i == text.size() || text.size() - i > 11) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + (text[i] - u'0');
  }
  return value <= int64_t(INT32_MAX) + (text[0] == u'-' ? 1 : 0);
}

bool IsLineBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

bool IsNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'.';
}

// One line that begins with a name: false when the name is an integer property and the line does
// not hold "= <32-bit integer>;" after it (the value on a later line included).
bool IsIntegerLineSound(std::u16string_view line) {
  size_t i = 0;
  while (i < line.size() && IsNameChar(line[i])) ++i;
  if (!IsIntegerProperty(line.substr(0, i))) return true;
  while (i < line.size() && IsLineBlank(line[i])) ++i;
  if (i == line.size() || line[i] != u'=') return false;
  ++i;
  while (i < line.size() && IsLineBlank(line[i])) ++i;
  const size_t semicolon = line.find(u';', i);
  if (semicolon == std::u16string_view::npos) return false;
  std::u16string_view value = line.substr(i, semicolon - i);
  while (!value.empty() && IsLineBlank(value.back())) value.remove_suffix(1);
  return IsInt32Text(value);
}

void CheckSyncIntegers(const uint8_t* bytes, size_t size) {
  size_t offset = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
  std::u16string line;
  const size_t chars = (size - offset) / 2;
  const auto at = [&](size_t i) {
    return char16_t(bytes[offset + 2 * i] | (bytes[offset + 2 * i + 1] << 8));
  };
  size_t start = 0;
  while (start < chars) {
    size_t end = start;
    while (end < chars && at(end) != u'\n') ++end;
    size_t first = start;
    while (first < end && IsLineBlank(at(first))) ++first;
    // Only lines that begin with a letter of the three names are copied and looked at.
    const char16_t c = first < end ? char16_t(at(first) | 0x20) : 0;
    if (c == u'i' || c == u'e' || c == u'f') {
      line.clear();
      for (size_t i = first; i < end && line.size() < 64; ++i) line.push_back(at(i));
      if (!IsIntegerLineSound(line)) RefuseSyncData(u"an integer property holds no 32-bit integer");
    }
    start = end + 1;
  }
}

}  // namespace

void TDBSyncCommand::DoExecute(TStreamDataWriter& reply) {
  const TzelBuffer& buffer = Request()->Buffer();
  if (buffer.Count() == 0) RefuseSyncData(u"no buffer");
  // The buffer inflates no further than any text of a peer, counted on the request's share of the
  // memory budget, and stops when the peer has gone.
  ThuxDataCommandConnection* connection = Connection();
  const int64_t limit =
      connection ? connection->Settings().Limits.InflatedHeader : TStreamDataLimits().InflatedHeader;
  TStreamDataTicket* ticket = connection ? connection->Ticket() : nullptr;
  const TBytes text =
      InflateRequestBytes(buffer.SOB(), size_t(buffer.Count()), limit, msg::SStreamDataBufferInflateLimit,
                          ticket, connection ? connection->Stream() : nullptr);
  CheckWholeSyncText(text.data(), text.size());
  CheckSyncIntegers(text.data(), text.size());
  if (ticket) ticket->Grow(2 * int64_t(text.size()));  // the records read from it
  Scoped<TquPointerStream> stream(text.data(), int64_t(text.size()));
  Owned<TwynData> data = New<TwynData>();
  data->LoadFromStream(stream);
  String reason;
  if (DBManager()->Sync(data.get(), &reason)) {
    reply.SetName(u"OK");
  } else {
    reply.SetName(u"Error");
    reply.SysError(reason);
  }
}

void TDBReadAttcCommand::DoExecute(TStreamDataWriter& reply) {
  String error;
  Owned<TwynData> data = DBManager()->ReadAttc(&error);
  if (!error.empty()) {
    reply.SetName(u"Error");
    reply.SysError(error);
    return;
  }
  // The KRN text goes through the compressor as it is written: only the compressed bytes are held
  // (a whole text of 100,000 rows is about 26 MB, its zlib form about 1 MB).
  Owned<TMemoryStream> packed = New<TMemoryStream>();
  {
    Scoped<TZCompressionStream> compressor(*packed);
    data->SaveToStream(compressor);
    compressor.Finish();
  }
  data.reset();
  reply.RegisterHeader(u"System", u"BufferCompressed", true);
  reply.Buffer().Write(static_cast<const uint8_t*>(packed->Memory()), packed->Size());
  reply.SetName(u"OK");
}

void TDBReadLastAttcCommand::DoExecute(TStreamDataWriter& reply) {
  const TwynLastData last = DBManager()->ReadLastAttc();
  reply.SetName(u"OK");
  reply.RegisterHeader(u"Data", u"ID", last.ID);
  reply.RegisterHeader(u"Data", u"Element", last.Element);
  reply.RegisterHeader(u"Data", u"Finger", last.Finger);
  reply.RegisterDateTimeHeader(u"Data", u"Date", last.Date);
  reply.RegisterHeader(u"Data", u"Name", last.Name);
  reply.RegisterHeader(u"Data", u"Barcode", last.Barcode);
}

// ---- registration -------------------------------------------------------------------------------

void RegisterVantrel() {
  RegisterClass<TkxCommandListener, ThuxDataCommandListener>(u"TkxCommandListener").Factory(nullptr);
  RegisterClass<TVantrel>(u"TVantrel").Factory(nullptr);
  RegisterClass<TDBCommand>(u"TDBCommand").Factory(nullptr);
  RegisterClass<TDBSyncCommand, TDBCommand>(u"TDBSyncCommand").Factory(nullptr);
  RegisterClass<TDBReadAttcCommand, TDBCommand>(u"TDBReadAttcCommand").Factory(nullptr);
  RegisterClass<TDBReadLastAttcCommand, TDBCommand>(u"TDBReadLastAttcCommand").Factory(nullptr);
}

}  // namespace vantrel
