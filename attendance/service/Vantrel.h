// The attendance server: a data-command server (port "980" unless set) that owns the fingerprint
// device, answers its identification requests through the database manager and serves "Sync",
// "ReadAttc" and "ReadLastAttc".
//
// Replies:
//   "Sync"          OK when the manager applied the data; else "Error" with System/Error and the
//                   reason (the database not ready, or the statement error that rolled it back).
//   "ReadAttc"      OK, System/BufferCompressed True, the buffer the zlib form of the UTF-16LE KRN
//                   text of a TwynData whose AttcItems hold every row; "Error" with System/Error
//                   and the reason when the database is not ready or the read failed.
//   "ReadLastAttc"  OK and Data/ID, Element, Finger (integers), Date (date-time), Name, Barcode
//                   (strings); ID 0 when there is no row, also when the database is not ready.
// A command that raises (a Sync buffer that is not a zlib stream of KRN text) writes
// "Error Execute Command[<class>]: <message>" to the file log and gets the server's error reply.
#pragma once

#include "attendance/protocol/huxDataCommands.h"
#include "attendance/reader/FingerPrintDevices.h"

namespace vantrel {

class TkxCommandListener : public ThuxDataCommandListener {};

class TVantrel : public ThuxDataCommandServer {
 public:
  TVantrel() = default;
  void BeforeDestruction() noexcept override;

  TCustomFingerPrintDevice* Device() const { return FDevice.get(); }

  // The device's events: images and information texts are ignored; a check asks the manager.
  void DoImage(TObject* sender, TGreyBitmap* image, int32_t quality);
  void DoInfo(TObject* sender, const String& text);
  void DoCheck(TObject* sender, const String& templ, int32_t quality, bool& accept);

  // A hook for the platform's per-thread initialisation of the starting thread; empty here.
  virtual void InitializeStartingThread() {}

 protected:
  // Port "980", the device with its events, the three commands.
  void Created() override;
  Owned<TquListener> DoCreateListener() override;
  // A new server ID, the starting thread's initialisation, then the device connected (its
  // result ignored: without a reader the server still serves commands).
  void DoStart() override;

 private:
  Owned<TCustomFingerPrintDevice> FDevice;
};

// Base of the attendance commands: Execute runs DoExecute under a debug timing and writes a
// failure to the file log before passing it on.
class TDBCommand : public ThuxDataCommand {
 public:
  using ThuxDataCommand::ThuxDataCommand;
  void Execute(TStreamDataWriter& reply) override;

 protected:
  virtual void DoExecute(TStreamDataWriter& /*reply*/) {}
};

class TDBSyncCommand : public TDBCommand {
 public:
  using TDBCommand::TDBCommand;

 protected:
  void DoExecute(TStreamDataWriter& reply) override;
};

class TDBReadAttcCommand : public TDBCommand {
 public:
  using TDBCommand::TDBCommand;

 protected:
  void DoExecute(TStreamDataWriter& reply) override;
};

class TDBReadLastAttcCommand : public TDBCommand {
 public:
  using TDBCommand::TDBCommand;

 protected:
  void DoExecute(TStreamDataWriter& reply) override;
};

// Registers the classes of the unit (named in the file log).
void RegisterVantrel();

}  // namespace vantrel
