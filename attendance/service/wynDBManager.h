// The attendance database manager: the service's SQLite database "wyn.db3" in the data folder.
// It sets the database up once, at its creation, from the schema files of the resource folder;
// identifies a fingerprint template against every enrolled template and records an attendance row
// for the first match; applies a "Sync" of people and templates in one transaction; reads every
// attendance row or the newest one.
//
// One lock is held around every operation, from its connect to its disconnect: the main thread's
// identification and the connection threads' commands never share the connection at the same
// time, so an attendance insert can never land inside a Sync transaction and be lost by its
// rollback.
//
// The set-up refuses (" ..... Error: <reason>", not ready, no database file made) a schema file
// that is empty, binary, cut short or holds no database item, naming the file; and before it says
// ready it checks that the tables and columns the statements use exist in the database file.
//
// File-log lines: "InitDB", " Rebuild ...  ", " ..... Error: %s", "   ....... OK" (set-up);
// "Sync Request ..... OK"; "ReadAttc ..... OK" / "ReadAttc ..... Error: %s"; "Read Last Attc
// ..... Error: %s"; "Check ..... Error: %s" (a database error during identification). A failed
// Sync statement writes its statement text and its parameter names with the lengths of their
// values; names, barcodes and templates never reach a log.
//
// The database folder is created 0750, the database file 0600.
#pragma once

#include <memory>
#include <mutex>

#include "attendance/reader/FingerPrintDevices.h"
#include "attendance/records/wynData.h"
#include "database/zelSQLite.h"

namespace vantrel {

class TSQLiteScriptor;

// What the set-up needs of a database builder over the schema files.
struct TwynDBCheckState {
  bool Invalid = false;      // the file is no database of this schema: not usable
  bool NeedRebuild = false;  // usable after a rebuild
};

class IwynDBBuilder {
 public:
  virtual ~IwynDBBuilder() = default;
  // Reads every ".zlq" schema file of the folder; answers the number of schema items loaded
  // (0 when the folder holds none).
  virtual int32_t EnumFiles(const String& folder) = 0;
  virtual TwynDBCheckState Check(const String& fileName) = 0;
  virtual void CreateDB(const String& fileName) = 0;
  virtual void RebuildDB(const String& fileName) = 0;
};

// The builder over the schema files: a TSQLiteScriptor. The database file it creates (also the
// copy a rebuild makes and renames into place) gets the mode 0600 before anything is written to
// it. CreateDB and RebuildDB raise when the builder answers false (the file stays as it was).
class TwynSchemaDBBuilder : public IwynDBBuilder {
 public:
  TwynSchemaDBBuilder();
  ~TwynSchemaDBBuilder() override;
  int32_t EnumFiles(const String& folder) override;
  TwynDBCheckState Check(const String& fileName) override;
  void CreateDB(const String& fileName) override;
  void RebuildDB(const String& fileName) override;

 private:
  Owned<TSQLiteScriptor> FScriptor;
};

struct TwynDBSettings {
  String DataFolder = u"/var/lib/qorData/";  // with or without a trailing "/"
  String ResourceFolder;                     // empty: Core()->AppPath() + "resource/"
  // Makes the builder of the set-up; empty: a TwynSchemaDBBuilder.
  std::function<std::unique_ptr<IwynDBBuilder>()> Builder;
};

class TwynDBManager : public TObject {
 public:
  explicit TwynDBManager(TwynDBSettings settings = TwynDBSettings());
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  // The data folder (created with its missing parents, 0750) followed by "wyn.db3".
  String DBName() const;
  bool DBOK() const { return FDBOK; }
  // The data folder's "wyn.db3", without touching the folder.
  String FileName() const;
  // The set-up succeeded and the file exists (tested on every call).
  [[nodiscard]] bool IsReady() const;

  // Identification: true when a stored template matched and its row was inserted, dated
  // `capturedAt` (the touch's time; 0: now). A database error is written to the file log and
  // answers false.
  [[nodiscard]] bool Check(TCustomFingerPrintDevice* device, const String& templ, int32_t quality,
                           TDateTime capturedAt = 0);
  // Applies the people and templates in one transaction; false with the reason when rejected.
  [[nodiscard]] bool Sync(TwynData* data, String* reason = nullptr);
  // Every attendance row in ID order (the caller owns the data). When the database is not ready
  // or the read failed the data is empty and `error` (when given) holds the reason.
  Owned<TwynData> ReadAttc(String* error = nullptr);
  // The newest row; cleared when there is none or it could not be read.
  TwynLastData ReadLastAttc();

 private:
  [[nodiscard]] bool InitDB();
  // Raises when a table or column the statements use is missing from the database file.
  static void CheckTables(const String& fileName);
  Owned<TqucSQLCommand> CreateCommand();
  void ExecSQL(const String& sql);
  [[nodiscard]] bool CheckFinger(TCustomFingerPrintDevice* device, const String& templ, TDateTime capturedAt);
  void SyncData(TwynData* data);
  void SyncElements(TwynData* data);
  void SyncFingers(TwynData* data);
  std::vector<int32_t> ElementIDs();
  void ReadAttcItems(TwynData* data);
  void ReadLastItem(TwynLastData& data);
  // Connects, runs `work`, disconnects in every case; under the lock.
  template <class F>
  void Connected(F&& work);

  TwynDBSettings FSettings;
  bool FDBOK = false;
  Owned<TzelSQLiteConnection> FConnection;
  Owned<TqucSQLTransaction> FTransaction;
  mutable std::mutex FLock;
};

// The message of a manager that is not ready.
inline constexpr const char16_t* SwynDBNotReady = u"Database is not ready";
namespace msg {
// Why the set-up refuses a schema file or a database (after " ..... Error: " in the file log).
inline constexpr const char16_t* SwynSchemaNoDatabase = u"the file holds no database item";
inline constexpr const char16_t* SwynTableMissing = u"The database %s has no table %s";
inline constexpr const char16_t* SwynColumnMissing = u"The database %s has no column %s.%s";
}  // namespace msg

// The process-wide manager, created on first use with the settings given before (or the
// defaults); freed at shutdown (stage rsServices), nullptr from then on.
TwynDBManager* DBManager();
// Settings for the manager DBManager() creates; no effect once it exists.
void SetDBManagerSettings(TwynDBSettings settings);
// Frees the process-wide manager (tests: the next DBManager() makes a new one).
void FreeDBManager();

}  // namespace vantrel
