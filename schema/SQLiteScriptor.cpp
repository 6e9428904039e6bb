#include "schema/SQLiteScriptor.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/tavUtils.h"
#include "database/zelSQLite.h"
#include "schema/SQLiteScriptor_ini.h"
#include "schema/SQLiteScriptor_maker.h"

namespace vantrel {

namespace {

constexpr int32_t kSQLitePumpRows = 64;
constexpr int32_t kSQLitePumpParams = 999;

std::string FileName(const String& name) { return StringToUtf8(name); }

bool FileExists(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

String ErrnoText(int error) { return Utf8ToString(std::strerror(error)); }

// The builder's transactions take the write lock when they begin (BEGIN IMMEDIATE): a copy's
// source keeps every other writer out from its first row until the new file is in place, and a
// writer that is already inside a transaction makes the copy wait (the busy time-out) or fail
// before anything is made.
class TSQLiteWriteTransaction : public TqucSQLiteTransaction {
 public:
  using TqucSQLiteTransaction::TqucSQLiteTransaction;

 protected:
  void DoStart() override { Execute(u"BEGIN IMMEDIATE"); }
};

// Whether the file has an AUTOINCREMENT table's counter table.
bool HasSequence(TqucSQLTransaction* tr) {
  Owned<TqucSQLCommand> cmd =
      tr->CreateCommand(u"select 1 from sqlite_master where type = 'table' and name = 'sqlite_sequence'");
  const bool found = cmd->Execute();
  cmd->Close();
  return found;
}

}  // namespace

bool MoveFileNoReplace(const String& from, const String& to) {
  const std::string src = FileName(from), dst = FileName(to);
  if (src.empty() || dst.empty()) {
    errno = EINVAL;
    return false;
  }
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // A file system without the flag: a hard link fails on an existing target, then the old name goes.
  if (::link(src.c_str(), dst.c_str()) != 0) return false;
  if (::unlink(src.c_str()) != 0) {
    const int error = errno;
    ::unlink(dst.c_str());
    errno = error;
    return false;
  }
  return true;
}

TCustomSQLMakerClass TSQLiteScriptor::ClassSQLMakerClass() { return SQLMakerClassOf<TSQLiteSQLMaker>(); }
TCustomSQLMakerClass TSQLiteScriptor::GetSQLMakerClass() const { return ClassSQLMakerClass(); }

Owned<TzelCustomDBIni> TSQLiteScriptor::DoCreateDBIni(TqucSQLTransaction* vTransaction,
                                                      const String& vTableName, const String& vPrefix) {
  return New<TSQLiteIni>(vTransaction, vTableName, vPrefix);
}

Owned<TqucSQLConnection> TSQLiteScriptor::DoCreateConnection() {
  Owned<TzelSQLiteConnection> conn = New<TzelSQLiteConnection>();
  conn->SetAutoCreate(false);  // only dboCreate makes files
  conn->SetBusyTimeout(FBusyTimeout);
  return conn;
}

Owned<TqucSQLTransaction> TSQLiteScriptor::DoCreateTransaction(TqucSQLConnection* vConnection) {
  return New<TSQLiteWriteTransaction>(vConnection);
}

void TSQLiteScriptor::AfterOpen(TqucSQLTransaction* vSrc, TqucSQLTransaction* vDst, TExecuteAction vAction) {
  TzelSyncScriptor::AfterOpen(vSrc, vDst, vAction);
  // Rows arrive table by table in catalogue order: a foreign key that points forward, or a
  // table's row that refers to a later row of its own, holds only once all rows are in. The
  // keys are checked at COMMIT (the pragma ends with the transaction).
  vDst->Execute(u"PRAGMA defer_foreign_keys=ON");
}

bool TSQLiteScriptor::CopyFileAttributes(const String& vSource, const String& vTarget) {
  struct stat src {
  }, dst{};
  const std::string source = FileName(vSource), target = FileName(vTarget);
  if (::stat(source.c_str(), &src) != 0 || ::stat(target.c_str(), &dst) != 0) {
    LogFormat(msg::SSQLiteAttributesFailed, {vTarget, vSource, ErrnoText(errno)}, true);
    return false;
  }
  // The owner first: a change of owner clears the set-id bits that the mode then sets again.
  if ((src.st_uid != dst.st_uid || src.st_gid != dst.st_gid) &&
      ::chown(target.c_str(), src.st_uid, src.st_gid) != 0) {
    LogFormat(msg::SSQLiteAttributesFailed, {vTarget, vSource, ErrnoText(errno)}, true);
    return false;
  }
  if (::chmod(target.c_str(), src.st_mode & 07777) != 0) {
    LogFormat(msg::SSQLiteAttributesFailed, {vTarget, vSource, ErrnoText(errno)}, true);
    return false;
  }
  return true;
}

bool TSQLiteScriptor::IsLockConflict(const Exception& vError) const {
  const int64_t code = vError.Code() & 0xFF;
  return vError.HasCode() && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

bool TSQLiteScriptor::SourceWritten(const String& vSource) {
  return FileExists(FileName(vSource) + "-journal");
}

String TSQLiteScriptor::ResolveDatabaseName(const String& vName) {
  struct stat st {};
  const std::string name = FileName(vName);
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return vName;
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return vName;  // a link to nothing: the name as it stands
  const String resolved = Utf8ToString(real);
  std::free(real);
  return resolved;
}

String TSQLiteScriptor::SourceIdentity(const String& vSource) {
  struct stat st {};
  if (::stat(FileName(vSource).c_str(), &st) != 0) return String();
  return Format(u"%s:%s",
                {IntToStr(static_cast<int64_t>(st.st_dev)), IntToStr(static_cast<int64_t>(st.st_ino))});
}

void TSQLiteScriptor::PumpTableState(TPumpData& vData) {
  if (!HasSequence(vData.SrcTR) || !HasSequence(vData.DstTR)) return;
  int64_t seq = 0;
  {
    Owned<TqucSQLCommand> src =
        vData.SrcTR->CreateCommand(u"select seq from sqlite_sequence where name = ?\"name\" collate nocase");
    src->GetParam(u"name")->SetAsString(vData.SrcTbl);
    const bool found = src->Execute() && src->Fields()->Items(0)->TryGetAsInt64(seq);
    src->Close();
    if (!found) return;
  }
  // Only a target table with AUTOINCREMENT has a counter; its name as the table was created.
  String name;
  {
    Owned<TqucSQLCommand> dst = vData.DstTR->CreateCommand(
        u"select name from sqlite_master where type = 'table' and name = ?\"name\" collate nocase "
        u"and sql like '%autoincrement%'");
    dst->GetParam(u"name")->SetAsString(vData.DstTbl);
    if (dst->Execute()) name = dst->Fields()->Items(0)->GetAsString();
    dst->Close();
  }
  if (name.empty()) return;
  Owned<TqucSQLCommand> drop =
      vData.DstTR->CreateCommand(u"delete from sqlite_sequence where name = ?\"name\"");
  drop->GetParam(u"name")->SetAsString(name);
  drop->Execute();
  drop->Close();
  Owned<TqucSQLCommand> put =
      vData.DstTR->CreateCommand(u"insert into sqlite_sequence (name, seq) values (?\"name\", ?\"seq\")");
  put->GetParam(u"name")->SetAsString(name);
  put->GetParam(u"seq")->SetAsInt64(seq);
  put->Execute();
  put->Close();
}

int32_t TSQLiteScriptor::PumpBatchRows(const TPumpData& vData) const {
  const int32_t columns = std::max<int32_t>(1, static_cast<int32_t>(vData.DstInfo.size()));
  return std::clamp(kSQLitePumpParams / columns, 1, kSQLitePumpRows);
}

Owned<TqucSQLCommand> TSQLiteScriptor::DoCreateCommand(TqucSQLTransaction* vTransaction, TScriptCommandKind) {
  return vTransaction->CreateCommand();
}

bool TSQLiteScriptor::DatabaseOperation(const String& vName, TDatabaseOperation vOperation,
                                        const String& vNewName) {
  const std::string name = FileName(vName);
  switch (vOperation) {
    case dboCreate: {
      // An existing database file is moved aside; anything else in its place (a folder, a device)
      // is no database and stays where it is.
      struct stat st {};
      if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        LogFormat(u"Error Create %s: %s",
                  {vName, S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : String(msg::SSQLiteNotAFile)}, true);
        return false;
      }
      if (FileExists(name)) {
        const String aside = vName + tvu::CurrentEpochHex();
        if (!MoveFileNoReplace(vName, aside)) {
          LogFormat(msg::SSQLiteRenameFailed, {vName, aside, ErrnoText(errno)}, true);
          return false;
        }
      }
      Owned<TqucSQLConnection> conn = CreateConnection();
      static_cast<TqucSQLiteConnection*>(conn.get())->SetAutoCreate(true);
      conn->SetResource(vName);
      try {
        conn->Connect();  // creates the empty file
      } catch (const std::exception& e) {
        LogFormat(u"Error Create %s: %s", {vName, Utf8ToString(e.what())}, true);
        return false;
      }
      const bool ok = conn->Connected();
      conn->Disconnect();
      return ok;
    }
    case dboRename:
      if (MoveFileNoReplace(vName, vNewName)) return true;
      LogFormat(msg::SSQLiteRenameFailed, {vName, vNewName, ErrnoText(errno)}, true);
      return false;
    case dboDrop: {
      const bool gone = ::unlink(name.c_str()) == 0 || errno == ENOENT;
      if (!gone) LogFormat(msg::SSQLiteDropFailed, {vName, ErrnoText(errno)}, true);
      ::unlink((name + "-journal").c_str());
      return gone;
    }
  }
  return false;
}

void TSQLiteScriptor::DoAssignValue(TqucSQLCommand* vSrc, TqucSQLCommand* vDst, TqucField* vField,
                                    TqucParam* vParam) {
  auto* field = dynamic_cast<TqucSQLiteField*>(vField);
  auto* param = dynamic_cast<TqucSQLiteParam*>(vParam);
  if (!field || !param) {
    TzelSyncScriptor::DoAssignValue(vSrc, vDst, vField, vParam);
    return;
  }
  param->SetAsStored(*field);
}

}  // namespace vantrel
