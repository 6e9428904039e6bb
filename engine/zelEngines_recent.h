// Recent connections (part of the unit zelEngines): the database connections sessions opened,
// most recent first and without duplicates (database, host and port ignoring case), offered as
// menu seeds that reopen one. The list is process-wide (RecentItems(), zelEngines.h) and a KRN item
// list; the application decides where its text is kept.
//
//   TzelRecentItem   one connection (published Caption, Data, Host, LoginUser, Pass, Port, User,
//                    Note, IgnoreVersion, SimpleConnection, UseSSL, DBService); the connection
//                    parameter names are "DBName", "DBHost", "DBPort", "DBUserName", "DBPassword",
//                    "UserName", "Note", "IgnoreVersion", "UseSSL", "SimpleConnection"
//   TzelRecentItems  the list; ConnectSeed names the seed that opens a chosen connection
//   TRecentSeed      the menu seed "_Recent<n>" of the n-th connection
//
// The database password is filed in the encrypted text form (EncryptText) and read back in clear;
// a value stored plain still reads. Pass() is always the clear password.
#pragma once

#include <cstdint>

#include "engine/zelSeeds.h"
#include "framework/zelClasses_params.h"
#include "framework/zelKRN.h"

namespace vantrel {

class TzelRecentItem : public TKRNItem {
 public:
  ~TzelRecentItem() override;

  // A new item with these values, appended to RecentItems() (nil after shutdown).
  static TzelRecentItem* Create(const String& vData, const String& vHost, const String& vPort,
                                const String& vUser, const String& vPass, const String& vLoginUser,
                                const String& vNote, bool vIgnoreVersion, bool vUseSSL, bool vSimpleConn,
                                bool vDBService);

  // "DBName", "DBHost", "DBPort", "DBUserName", "DBPassword" (texts), "UseSSL",
  // "SimpleConnection" (Booleans), in this order.
  Ref<IMiscParams> CreateParams() const;
  // Caption + " [" + Data + "]" with a caption, else Data.
  String DisplayCaption() const;
  // Data@Host:Port, "localhost" for an empty host.
  String DisplayName() const;
  // An empty host, "localhost" or "127.0.0.1" (ignoring case).
  bool IsLocal() const;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }
  const String& Data() const { return FData; }
  void SetData(const String& value) { FData = value; }
  const String& Host() const { return FHost; }
  void SetHost(const String& value) { FHost = value; }
  const String& LoginUser() const { return FLoginUser; }
  void SetLoginUser(const String& value) { FLoginUser = value; }
  const String& Pass() const { return FPass; }
  void SetPass(const String& value) { FPass = value; }
  // The filed form of Pass: encrypted; setting takes the encrypted form or a plain text.
  String StoredPass() const;
  void SetStoredPass(const String& value);
  const String& Port() const { return FPort; }
  void SetPort(const String& value) { FPort = value; }
  const String& User() const { return FUser; }
  void SetUser(const String& value) { FUser = value; }
  const String& Note() const { return FNote; }
  void SetNote(const String& value) { FNote = value; }
  bool IgnoreVersion() const { return FIgnoreVersion; }
  void SetIgnoreVersion(bool value) { FIgnoreVersion = value; }
  bool SimpleConnection() const { return FSimpleConnection; }
  void SetSimpleConnection(bool value) { FSimpleConnection = value; }
  bool UseSSL() const { return FUseSSL; }
  void SetUseSSL(bool value) { FUseSSL = value; }
  bool DBService() const { return FDBService; }
  void SetDBService(bool value) { FDBService = value; }

 private:
  String FCaption, FData, FHost, FLoginUser, FPass, FPort, FUser, FNote;
  bool FIgnoreVersion = false;
  bool FSimpleConnection = false;
  bool FUseSSL = false;
  bool FDBService = false;
};

class TzelRecentItems : public TKRNItems {
 public:
  TzelRecentItems() : TKRNItems(true) {}
  ~TzelRecentItems() override;

  TzelRecentItem* GetItem(int32_t index) const {
    return static_cast<TzelRecentItem*>(TKRNItems::GetItem(index));
  }

  const String& ConnectSeed() const { return FConnectSeed; }
  void SetConnectSeed(const String& value) { FConnectSeed = value; }

  // The item of the same database, host and port (ignoring case) moved first with the new User,
  // Pass and LoginUser; else a new item with every value, first. Made in this list.
  TzelRecentItem* MakeRecent(const String& vData, const String& vHost, const String& vPort,
                             const String& vUser, const String& vPass, const String& vLoginUser,
                             const String& vNote, bool vIgnoreVersion, bool vUseSSL, bool vSimpleConn,
                             bool vDBService);
  // MakeRecent from a connection bag; nothing when its "DBName" is empty (or there is no bag).
  void Recent(IMiscParams* vParams);
  // One TRecentSeed per item (indexes 0..Count-1) in vSeeds, under the parent vParent.
  void RegisterSeeds(const String& vParent, TSeedItems& vSeeds);

  // The list as KRN text; setting replaces the items when the whole text reads, else raises
  // EzelException and keeps them.
  String GetKRNString() { return KRNString(); }
  void SetKRNString(StringView text);

 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;

 private:
  String FConnectSeed;
};

class TRecentSeed : public TSeedItem {
 public:
  TRecentSeed(const String& vName, int32_t vIndex);
  ~TRecentSeed() override;
  // "_Recent<vIndex>" in vItems: caption the DisplayName of RecentItems()[vIndex] (empty when
  // there is none), parent vParent, options doStayOnClose and doClone.
  static TRecentSeed* Create(TSeedItems& vItems, const String& vParent, int32_t vIndex);

  int32_t ItemIndex() const { return FItemIndex; }
  void Assign(TObject* Source) override;

 protected:
  // Nothing when RecentItems()->ConnectSeed is empty; else that seed of this seed's list runs with
  // the one integer entry "Recent" = ItemIndex, and the operation ends with the silent abort.
  void DoExecute(const Ref<IMiscParams>& vParams, bool& vResult) override;
  // No image: the icon index is -1.
  String DoGetIconName() override { return String(); }
  Owned<TSeedItem> NewInstance(const String& vName) const override;

 private:
  int32_t FItemIndex = 0;
};

void RegisterzelRecent();

}  // namespace vantrel
