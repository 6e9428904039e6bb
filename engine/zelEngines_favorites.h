// Favourites and shortcuts (part of the unit zelEngines): the user's own menu of links to seeds,
// optionally in folders, and the user's keyboard shortcuts of seeds. Both are KRN item lists; where
// they are kept is up to the application (favourites: the DoLoad/DoSave of a subclass that the
// session's CreateFavorites makes).
//
//   TzelFavoriteItem    one entry: published Caption, Data, IsBook (a folder), Name (a link's seed,
//                       a folder's key), Parent (the folder's key); Guid, not filed, is new at every
//                       creation ("{8-4-4-4-12}")
//   TzelFavoriteItems   a session's favourites; a folder made in a second that already named one
//                       gets "_2", "_3", ... after its "Fav_yymmddhhnnss" name, so every folder
//                       stays reachable
//   TzelFavoriteSeed    the menu seed "_Fav_<guid digits>" of a link; runs its target seed with
//                       "Favorite.Guid"; a link whose target is missing (or gone) does nothing
//   TFavoriteFolderSeed the sub-menu seed of a folder
//   TzelShortCutItem(s) seed name -> shortcut
//
// Favourite seeds hold their entry and target as weak references: a list reloaded or a seed freed
// leaves the seed harmless.
#pragma once

#include <cstdint>

#include "engine/zelSeeds.h"
#include "framework/zelKRN.h"
#include "platform/Components.h"
#include "platform/DateTime.h"
#include "platform/ShortCuts.h"

namespace vantrel {

class TzelSession;

class TzelFavoriteItem : public TKRNItem {
 public:
  TzelFavoriteItem();
  ~TzelFavoriteItem() override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }
  const String& Data() const { return FData; }
  void SetData(const String& value) { FData = value; }
  bool IsBook() const { return FIsBook; }
  void SetIsBook(bool value) { FIsBook = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& Parent() const { return FParent; }
  void SetParent(const String& value) { FParent = value; }
  const String& Guid() const { return FGuid; }
  void SetGuid(const String& value) { FGuid = value; }

  // "_Fav_" + Guid without "{", "}" and "-".
  String SeedName() const;

 private:
  String FCaption, FData, FName, FParent, FGuid;
  bool FIsBook = false;
};

class TzelFavoriteItems : public TKRNItems {
 public:
  explicit TzelFavoriteItems(TzelSession* vSession = nullptr) : TKRNItems(true), FSession(vSession) {}
  ~TzelFavoriteItems() override;

  TzelFavoriteItem* GetItem(int32_t index) const {
    return static_cast<TzelFavoriteItem*>(TKRNItems::GetItem(index));
  }
  TzelSession* Session() const { return FSession; }

  // A link at the top level.
  TzelFavoriteItem* RegisterItem(const String& vName, const String& vCaption, const String& vData);
  // A folder named "Fav_" + the local time as "yymmddhhnnss" ("_2", "_3", ... when taken).
  TzelFavoriteItem* RegisterBookItem(const String& vCaption);
  // The entry named vName (ignoring case) takes the caption and data; nothing without one.
  void ReplaceItem(const String& vName, const String& vCaption, const String& vData);
  TzelFavoriteItem* Find(StringView vName) const;
  TzelFavoriteItem* FindByGuid(StringView vGuid) const;
  // Every folder as a TFavoriteFolderSeed under vParent, then every link as a TzelFavoriteSeed.
  void CreateSeeds(TSeedItems& vList, const String& vParent);
  void Load() { DoLoad(); }
  void Save() { DoSave(); }

  // The list as KRN text; setting replaces the entries when the whole text reads, else raises
  // EzelException and keeps them.
  String GetKRNString() { return KRNString(); }
  void SetKRNString(StringView text);

  // The folder name for a local time (tests).
  static String BookNameAt(TDateTime time);
  // Made with RegisterBookItem's clock (tests set it; nullptr: Now).
  using TzelClock = TDateTime (*)();
  static void SetClock(TzelClock clock);

 protected:
  virtual void DoLoad() {}
  virtual void DoSave() {}
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;

 private:
  TzelSession* FSession;
};

class TzelFavoriteSeed : public TSeedItem {
 public:
  explicit TzelFavoriteSeed(const String& vName) : TSeedItem(vName, nullptr) {}
  ~TzelFavoriteSeed() override;
  // vItem.SeedName in vItems: caption vItem.Caption, parent vItem.Parent or else vParent, doClone;
  // the target is the seed of vItems named vItem.Name.
  static TzelFavoriteSeed* Create(TSeedItems& vItems, TzelFavoriteItem* vItem, const String& vParent);

  TSeedItem* SeedItem() const { return FSeedItem.Get(); }
  TzelFavoriteItem* Item() const { return FItem.Get(); }
  void Assign(TObject* Source) override;

 protected:
  void DoExecute(const Ref<IMiscParams>& vParams, bool& vResult) override;
  String DoGetIconName() override;
  String DoGetFallbackIconName() override;
  Owned<TSeedItem> NewInstance(const String& vName) const override { return New<TzelFavoriteSeed>(vName); }

 private:
  TWeakRef<TSeedItem> FSeedItem;
  TWeakRef<TzelFavoriteItem> FItem;
};

class TFavoriteFolderSeed : public TSubMenuSeed {
 public:
  TFavoriteFolderSeed(const String& vName, const String& vCaption, const String& vParent)
      : TSubMenuSeed(vName, vCaption, vParent, TSeedOptions{}) {}
  ~TFavoriteFolderSeed() override;

 protected:
  String DoGetIconName() override { return u"FavoriteFolder"; }
  Owned<TSeedItem> NewInstance(const String& vName) const override {
    return New<TFavoriteFolderSeed>(vName, String(), String());
  }
};

class TzelShortCutItem : public TKRNItem {
 public:
  ~TzelShortCutItem() override;
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut value) { FShortCut = value; }

 private:
  String FName;
  TShortCut FShortCut = 0;
};

class TzelShortCutItems : public TKRNItems {
 public:
  TzelShortCutItems() : TKRNItems(true) {}
  ~TzelShortCutItems() override;

  TzelShortCutItem* GetItem(int32_t index) const {
    return static_cast<TzelShortCutItem*>(TKRNItems::GetItem(index));
  }
  TzelShortCutItem* CreateShortCut(const String& vName, TShortCut vShortCut);
  TzelShortCutItem* Find(StringView vName) const;
  // 0 without an entry.
  TShortCut GetShortCut(StringView vName) const;
  void SetShortCut(const String& vName, TShortCut Value);

  String GetKRNString() { return KRNString(); }
  void SetKRNString(StringView text);

 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;
};

void RegisterzelFavorites();

}  // namespace vantrel
