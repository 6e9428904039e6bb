#include "attendance/service/Vantrel.h"

#include <algorithm>

#include "attendance/service/wynDBManager.h"
#include "base/tavLogs.h"
#include "framework/zelClasses_logger.h"
#include "platform/Strings.h"
#include "platform/ZStreams.h"

namespace vantrel {

// ---- TVantrel -----------------------------------------------------------------------------------

void TVantrel::Created() {
  ThuxDataCommandServer::Created();
  SetPort(u"980");
  FDevice = New<TZKDLLFingerPrintDevice>();
  FDevice->OnImage = [this](TObject* sender, TGreyBitmap* image, int32_t quality) { DoImage(sender, image, quality); };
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
  accept = DBManager()->Check(FDevice.get(), templ, quality);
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

void CheckWholeSyncText(TMemoryStream& stream) {
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  size_t size = size_t(stream.Size());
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
  if (tail.size() < 2 || tail.back() != u'}' || tail[tail.size() - 2] != u'\n') RefuseSyncData(u"the text is cut short");
}

}  // namespace

void TDBSyncCommand::DoExecute(TStreamDataWriter& reply) {
  if (Request()->Buffer().Count() == 0) RefuseSyncData(u"no buffer");
  Owned<TMemoryStream> stream = New<TMemoryStream>();
  Request()->Buffer().DecompressTo(*stream);
  CheckWholeSyncText(*stream);
  stream->SetPosition(0);
  Owned<TwynData> data = New<TwynData>();
  data->LoadFromStream(*stream);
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
