/*
 * Turns name=value lists into Firebird database and transaction parameter blocks, fills connection
 * defaults and builds the server path. It also sizes and frees XSQLDA descriptors, parses info
 * buffers, moves blob data in bounded pieces and converts status vectors into typed exceptions.
 * The block builders find each item's code by its position in a name table and refuse unknown or
 * unsupported items with EFBClientError texts from the error table. Info parsing walks clusters of
 * code, 2-byte length and value, and status handling walks argument clusters. Every helper that
 * calls FBLib relies on its entry points having been bound.
 */
#include "database/qucFBUtils.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "database/qucFBClasses.h"
#include "platform/Strings.h"

namespace vantrel {

namespace {

// DPB names for the codes 1 to 96, in code order.
constexpr const char16_t* kFBDPBNames[] = {u"cdd_pathname",
                                           u"allocation",
                                           u"journal",
                                           u"page_size",
                                           u"num_buffers",
                                           u"buffer_length",
                                           u"debug",
                                           u"garbage_collect",
                                           u"verify",
                                           u"sweep",
                                           u"enable_journal",
                                           u"disable_journal",
                                           u"dbkey_scope",
                                           u"number_of_users",
                                           u"trace",
                                           u"no_garbage_collect",
                                           u"damaged",
                                           u"license",
                                           u"sys_user_name",
                                           u"encrypt_key",
                                           u"activate_shadow",
                                           u"sweep_interval",
                                           u"delete_shadow",
                                           u"force_write",
                                           u"begin_log",
                                           u"quit_log",
                                           u"no_reserve",
                                           u"user_name",
                                           u"password",
                                           u"password_enc",
                                           u"sys_user_name_enc",
                                           u"interp",
                                           u"online_dump",
                                           u"old_file_size",
                                           u"old_num_files",
                                           u"old_file",
                                           u"old_start_page",
                                           u"old_start_seqno",
                                           u"old_start_file",
                                           u"drop_walfile",
                                           u"old_dump_id",
                                           u"wal_backup_dir",
                                           u"wal_chkptlen",
                                           u"wal_numbufs",
                                           u"wal_bufsize",
                                           u"wal_grp_cmt_wait",
                                           u"lc_messages",
                                           u"lc_ctype",
                                           u"cache_manager",
                                           u"shutdown",
                                           u"online",
                                           u"shutdown_delay",
                                           u"reserved",
                                           u"overwrite",
                                           u"sec_attach",
                                           u"disable_wal",
                                           u"connect_timeout",
                                           u"dummy_packet_interval",
                                           u"gbak_attach",
                                           u"sql_role_name",
                                           u"set_page_buffers",
                                           u"working_directory",
                                           u"sql_dialect",
                                           u"set_db_readonly",
                                           u"set_db_sql_dialect",
                                           u"gfix_attach",
                                           u"gstat_attach",
                                           u"set_db_charset",
                                           u"gsec_attach",
                                           u"address_pat",
                                           u"process_id ",
                                           u"no_db_trigg",
                                           u"trusted_auth",
                                           u"process_name",
                                           u"trusted_role ",
                                           u"org_filename",
                                           u"utf8_filename",
                                           u"ext_call_depth",
                                           u"dpb_auth_block",
                                           u"dpb_client_version",
                                           u"dpb_remote_protocol",
                                           u"dpb_host_name",
                                           u"dpb_os_user",
                                           u"dpb_specific_auth_data",
                                           u"dpb_auth_plugin_list",
                                           u"dpb_auth_plugin_name",
                                           u"dpb_config",
                                           u"dpb_nolinger",
                                           u"dpb_reset_icu",
                                           u"dpb_map_attach",
                                           u"dpb_session_time_zone",
                                           u"dpb_set_db_replica",
                                           u"dpb_set_bind",
                                           u"dpb_decfloat_round",
                                           u"dpb_decfloat_traps",
                                           u"dpb_clear_map"};
// A DPB code is its 1-based position in kFBDPBNames, so the table must hold exactly 96 entries in
// order. Inserting or removing a name would shift every later code.
static_assert(std::size(kFBDPBNames) == 96);

// TPB names for the codes 1 to 23.
constexpr const char16_t* kFBTPBNames[] = {u"consistency",
                                           u"concurrency",
                                           u"shared",
                                           u"protected",
                                           u"exclusive",
                                           u"wait",
                                           u"nowait",
                                           u"read",
                                           u"write",
                                           u"lock_read",
                                           u"lock_write",
                                           u"verb_time",
                                           u"commit_time",
                                           u"ignore_limbo",
                                           u"read_committed",
                                           u"autocommit",
                                           u"rec_version",
                                           u"no_rec_version",
                                           u"restart_requests",
                                           u"no_auto_undo",
                                           u"lock_timeout",
                                           u"tpb_read_consistency",
                                           u"tpb_at_snapshot_number"};
// A TPB code is likewise its 1-based position, so these 23 entries must stay in order.
static_assert(std::size(kFBTPBNames) == 23);

// Returns the 1-based position of the exact match, or 0 when there is none; for example
// "page_size" in kFBDPBNames gives 4. Matching is case-sensitive, so callers lower-case the key
// first.
template <size_t N>
int32_t FBFindCode(const char16_t* const (&table)[N], const String& key) {
  for (size_t i = 0; i < N; ++i)
    if (key == table[i]) return static_cast<int32_t>(i + 1);
  return 0;
}

// Removes the prefix only at the start: "isc_dpb_lc_ctype" becomes "lc_ctype", while "lc_ctype"
// passes through unchanged.
String FBStripPrefix(String key, StringView prefix) {
  if (key.size() >= prefix.size() && StringView(key).substr(0, prefix.size()) == prefix)
    key.erase(0, prefix.size());
  return key;
}

// A value of a parameter block item: at most 255 bytes (the item's length is one byte).
std::string FBBlockValue(const String& value, const String& name, int32_t unsupportedError,
                         const char16_t* table) {
  // The limit counts UTF-8 bytes, not characters, so a value with multi-byte characters reaches it
  // sooner.
  std::string bytes = StringToUtf8(value);
  if (bytes.size() > 255)
    throw EFBClientError(unsupportedError,
                         Format(u"%s (%s): the value is longer than 255 bytes", {table, name}));
  return bytes;
}

// Writes one item as its code, one length byte, then the bytes. Callers keep the value within 255
// bytes so the length cast cannot wrap; for example, code 48 with "UTF8" gives 48, 4, 'U', 'T',
// 'F', '8'.
void FBAppendBytes(TBytes& out, uint8_t code, const std::string& value) {
  out.push_back(code);
  out.push_back(static_cast<uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// A whole number for a parameter block; a text that is none is refused with the item's name.
int64_t FBBlockNumber(const String& value, const String& name, int32_t error) {
  // Surrounding blanks are trimmed before parsing, so " 75 " is accepted as 75.
  int64_t number = 0;
  if (!TryStrToInt64(Trim(value), number))
    throw EFBClientError(error, Format(u"The value of %s is not a whole number: %s", {name, value}));
  return number;
}

void FBAppendLittleEndian(TBytes& out, int64_t value, int32_t bytes) {
  // Writes the lowest byte first, so 300 with 4 bytes gives 44, 1, 0, 0. The value passes through
  // uint64_t, so a negative number is written as its two's-complement bytes.
  for (int32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(uint64_t(value) >> (8 * i)));
}

const String& FBErrorTable(int32_t number) {
  // Indexed by client error number, and slots not assigned below stay empty strings. Some texts
  // are format patterns that RaiseClientError fills from its arguments.
  static const auto& table = *new std::vector<String>([] {  // leaked on purpose
    std::vector<String> texts(116);
    texts[0] = u"Unknown error";
    texts[2] = u"Unsupported feature";
    texts[3] = u"Not permitted";
    texts[9] = u"DPB Constant (isc_dpb_%s) is unsupported";
    texts[11] = u"TPB Constant (isc_tpb_%s) is unsupported";
    texts[27] = u"Invalid statement handle";
    texts[32] = u"Unknown SQL Data type (%d)";
    texts[35] = u"Invalid data conversion";
    texts[37] = u"Blob stream cannot be read";
    texts[38] = u"Blob stream cannot be written";
    texts[110] = u"DPB Constant (%s) is unknown";
    texts[111] = u"TPB Constant (%s) is unknown";
    return texts;
  }());
  static const String& none = *new String();  // leaked on purpose
  // A negative or too-large number returns the shared empty string instead of reading past the
  // table.
  return number >= 0 && number < int32_t(table.size()) ? table[size_t(number)] : none;
}

}  // namespace

// The one process-wide default login that SetConnectionDefaults falls back on when the list has no
// user name or password.
TFBDefaultLogin& FBDefaultLogin() {
  static TFBDefaultLogin* const login = new TFBDefaultLogin();  // set once at start, lives for the process
  return *login;
}

String FBClientErrorText(int32_t number) { return FBErrorTable(number); }

// Looks up the text for number and fills its %s or %d markers from args; a number with no text
// gives an empty message. It always throws.
void RaiseClientError(int32_t number, std::initializer_list<FormatArg> args) {
  throw EFBClientError(number, 0, Format(FBErrorTable(number), args));
}

// Turns each "name=value" line into one DPB item after the leading version byte. Names are
// case-insensitive and may carry the isc_dpb_ prefix, and a line without '=' has an empty value.
TBytes BuildDPB(const TStrings& list) {
  TBytes out;
  out.reserve(512);
  out.push_back(1);  // isc_dpb_version1
  for (int32_t i = 0; i < list.Count(); ++i) {
    const String line = list.Strings(i);
    const size_t eq = line.find(u'=');
    const String name = eq == String::npos ? line : line.substr(0, eq);
    // Lines whose name is blank are skipped, so empty lines add nothing.
    if (Trim(name).empty()) continue;
    const String key = FBStripPrefix(LowerCase(name), u"isc_dpb_");
    const String value = eq == String::npos ? String() : line.substr(eq + 1);
    const int32_t code = FBFindCode(kFBDPBNames, key);
    // An unknown name raises with the name as written, and the block built so far is discarded
    // with the exception.
    if (code == 0) RaiseClientError(fbceDPBUnknown, {name});
    switch (code) {
      // The one-byte numeric items (num_buffers, verify, dbkey_scope, damaged, force_write and
      // no_reserve, by table position). The parsed number is cast to one byte, so only its low 8
      // bits are sent; for example, 300 becomes 44.
      case 5:
      case 9:
      case 13:
      case 17:
      case 24:
      case 27:
        out.push_back(uint8_t(code));
        out.push_back(1);
        out.push_back(static_cast<uint8_t>(FBBlockNumber(value, name, fbceDPBUnsupported)));
        break;
      // For sweep the line's value is ignored and the fixed one-byte value 2 is always sent.
      case 10: out.insert(out.end(), {10, 1, 2}); break;
      // The text items (license, sys_user_name, encrypt_key, user_name, password, password_enc,
      // lc_messages, lc_ctype, sql_role_name and set_db_charset) are sent as UTF-8 bytes with a
      // one-byte length.
      case 18:
      case 19:
      case 20:
      case 28:
      case 29:
      case 30:
      case 47:
      case 48:
      case 60:
      case 68:
        FBAppendBytes(out, uint8_t(code), FBBlockValue(value, name, fbceDPBUnsupported, u"DPB"));
        break;
      // For sql_dialect the first character must be a digit and is turned into its numeric byte,
      // so "3" is sent as 63, 1, 3. Any further characters are passed on unchanged.
      case 63: {
        std::string bytes = FBBlockValue(value, name, fbceDPBUnsupported, u"DPB");
        if (bytes.empty() || bytes[0] < '0' || bytes[0] > '9')
          throw EFBClientError(fbceDPBUnsupported,
                               Format(u"The value of %s is not a dialect: %s", {name, value}));
        bytes[0] = static_cast<char>(bytes[0] - '0');
        FBAppendBytes(out, 63, bytes);
        break;
      }
      // activate_shadow, delete_shadow, begin_log and quit_log are sent with a one-byte zero
      // value, whatever value the line had.
      case 21:
      case 23:
      case 25:
      case 26: out.insert(out.end(), {uint8_t(code), 1, 0}); break;
      // sweep_interval takes a 32-bit number written low byte first after the code and length 4;
      // for example, 20000 becomes 22, 4, 32, 78, 0, 0.
      case 22: {
        const int64_t number = FBBlockNumber(value, name, fbceDPBUnsupported);
        if (number < INT32_MIN || number > INT32_MAX)
          throw EFBClientError(fbceDPBUnsupported,
                               Format(u"The value of %s is out of range: %s", {name, value}));
        out.insert(out.end(), {22, 4});
        FBAppendLittleEndian(out, number, 4);
        break;
      }
      // Any other known name is refused as unsupported, and the message uses the table's spelling
      // rather than the text as written.
      default: RaiseClientError(fbceDPBUnsupported, {String(kFBDPBNames[code - 1])});
    }
  }
  return out;
}

// Builds a TPB from trimmed name=value lines. The version byte is added only before the first
// item, so a list with no items yields an empty block.
TBytes BuildTPB(const TStrings& list) {
  TBytes out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const String line = Trim(list.Strings(i));
    if (line.empty()) continue;
    const size_t eq = line.find(u'=');
    const String name = eq == String::npos ? line : line.substr(0, eq);
    const String value = eq == String::npos ? String() : line.substr(eq + 1);
    const String key = FBStripPrefix(LowerCase(name), u"isc_tpb_");
    const int32_t code = FBFindCode(kFBTPBNames, key);
    if (code == 0) RaiseClientError(fbceTPBUnknown, {eq == String::npos ? String() : name});
    // verb_time, commit_time, autocommit, tpb_read_consistency and tpb_at_snapshot_number are
    // known names but are refused as unsupported.
    if (code == 12 || code == 13 || code == 16 || code == 22 || code == 23)
      RaiseClientError(fbceTPBUnsupported, {String(kFBTPBNames[code - 1])});
    if (out.empty()) out.push_back(3);  // isc_tpb_version3
    // lock_read and lock_write carry their value as counted UTF-8 text.
    if (code == 10 || code == 11) {
      FBAppendBytes(out, uint8_t(code), FBBlockValue(value, name, fbceTPBUnsupported, u"TPB"));
    } else if (code == 21) {
      // lock_timeout accepts 0 to INT32_MAX seconds, written as 4 bytes low byte first; for
      // example, 10 gives 21, 4, 10, 0, 0, 0.
      const int64_t seconds = FBBlockNumber(value, name, fbceTPBUnsupported);
      if (seconds < 0 || seconds > INT32_MAX)
        throw EFBClientError(fbceTPBUnsupported,
                             Format(u"The value of %s is out of range: %s", {name, value}));
      out.insert(out.end(), {21, 4});
      FBAppendLittleEndian(out, seconds, 4);
    } else {
      // Every other code is a flag and adds its code byte alone: "concurrency" adds 2 and "nowait"
      // adds 7.
      out.push_back(uint8_t(code));
    }
  }
  return out;
}

// Fills the connection list in place. A non-empty user or password replaces any existing entry,
// while an empty one only fills an absent entry. Role and character set never replace an existing
// entry.
void SetConnectionDefaults(const String& user, const String& password, const String& role,
                           const String& characterSet, TStrings& list) {
  if (list.IndexOfName(u"user_name") < 0 || !user.empty()) list.SetValues(u"user_name", user);
  if (list.IndexOfName(u"password") < 0 || !password.empty()) list.SetValues(u"password", password);
  if (list.IndexOfName(u"sql_role_name") < 0) list.SetValues(u"sql_role_name", role);
  if (list.IndexOfName(u"lc_ctype") < 0) list.SetValues(u"lc_ctype", characterSet);
  const TFBDefaultLogin& login = FBDefaultLogin();
  // If user_name or password is still absent after the steps above, the process-wide default login
  // supplies it. When that default is empty too, SFBNoLogin is raised.
  if (list.IndexOfName(u"user_name") < 0) {
    if (login.UserName.empty()) throw EFBClientError(0, msg::SFBNoLogin);
    list.SetValues(u"user_name", login.UserName);
  }
  if (list.IndexOfName(u"password") < 0) {
    if (login.Password.empty()) throw EFBClientError(0, msg::SFBNoLogin);
    list.SetValues(u"password", login.Password);
  }
}

// With no host the name is returned as is. Otherwise the port is joined with '/' unless the host
// already contains one; for example, host "db", port "3050" and name "/data/a.fdb" give
// "db/3050:/data/a.fdb".
String MakeDatabasePath(const String& name, const String& host, const String& port) {
  if (host.empty()) return name;
  String server = host;
  if (!port.empty() && server.find(u'/') == String::npos) server += u"/" + port;
  return server + u":" + name;
}

// Grows or shrinks a malloc-family descriptor to n entries, treating a negative n as 0. Existing
// entries are kept and new ones are zeroed, and a null descriptor is allocated fresh.
void ResizeXSQLDA(TXSQLDA*& descriptor, int32_t n, bool freeDropped) {
  if (n < 0) n = 0;
  const int32_t old = descriptor ? descriptor->sqln : 0;
  // When shrinking with freeDropped, the value and indicator buffers of the dropped entries are
  // freed first, since realloc would lose the only pointers to them.
  if (descriptor && freeDropped && n < old)
    for (int32_t i = n; i < old; ++i) {
      std::free(descriptor->sqlvar[i].sqldata);
      std::free(descriptor->sqlvar[i].sqlind);
      descriptor->sqlvar[i].sqldata = nullptr;
      descriptor->sqlvar[i].sqlind = nullptr;
    }
  const size_t oldLength = descriptor ? XSQLDALength(old) : 0;
  const size_t newLength = XSQLDALength(n);
  // If realloc fails the old block is left as it was and descriptor still points to it, so the
  // caller's pointer stays usable when bad_alloc is thrown.
  void* block = std::realloc(descriptor, newLength);
  if (!block) throw std::bad_alloc();
  // Only the new tail is zeroed. Going from 2 to 5 entries, the old length is 24 + 320 = 344 and
  // the new length is 24 + 800 = 824, so bytes 344 to 823 are cleared.
  if (newLength > oldLength) std::memset(static_cast<char*>(block) + oldLength, 0, newLength - oldLength);
  descriptor = static_cast<TXSQLDA*>(block);
  // version and sqln are set on every call, including a fresh allocation whose header was just
  // zeroed.
  descriptor->version = 1;  // SQLDA_VERSION1
  descriptor->sqln = static_cast<ISC_SHORT>(n);
}

// Frees the descriptor and, with freeValues, each entry's value and indicator buffer. It then
// nulls the pointer, so a second call does nothing.
void FreeXSQLDA(TXSQLDA*& descriptor, bool freeValues) {
  if (!descriptor) return;
  if (freeValues)
    for (int32_t i = 0; i < descriptor->sqln; ++i) {
      std::free(descriptor->sqlvar[i].sqldata);
      std::free(descriptor->sqlvar[i].sqlind);
    }
  std::free(descriptor);
  descriptor = nullptr;
}

namespace {
// Decodes length bytes with the library's isc_portable_integer, so the library must be bound
// before any info buffer is parsed.
int32_t FBReadPortable(const uint8_t* p, int16_t length) {
  return static_cast<int32_t>(FBLib().isc_portable_integer(p, length));
}
}  // namespace

// Expects the buffer to start with item 23 and its 2-byte length, then walks clusters of code,
// 2-byte length and value until a byte equal to 1 or the end. It returns the first cluster
// matching item, or -1 when none matches or a length runs past size.
int32_t SqlInfoCount(const uint8_t* buffer, size_t size, uint8_t item) {
  if (size < 3 || buffer[0] != 23) return -1;  // isc_info_sql_records
  size_t pos = 3;
  while (pos + 3 <= size && buffer[pos] != 1) {
    const uint8_t code = buffer[pos];
    const int16_t length = static_cast<int16_t>(FBReadPortable(buffer + pos + 1, 2));
    if (length < 0 || pos + 3 + size_t(length) > size) return -1;
    // The whole value is decoded at its stated length, for example a 4-byte count.
    if (code == item) return FBReadPortable(buffer + pos + 3, length);
    pos += 3 + size_t(length);
  }
  return -1;
}

// Performs the same walk from the start of the buffer. value stays 0 unless item is found, and
// only the first 2 bytes of a longer value are decoded.
bool SqlInfoInteger(const uint8_t* buffer, size_t size, uint8_t item, int32_t& value) {
  value = 0;
  size_t pos = 0;
  while (pos + 3 <= size && buffer[pos] != 1) {
    const uint8_t code = buffer[pos];
    const int16_t length = static_cast<int16_t>(FBReadPortable(buffer + pos + 1, 2));
    if (length < 0 || pos + 3 + size_t(length) > size) return false;
    if (code == item) {
      value = FBReadPortable(buffer + pos + 3, length < 2 ? length : 2);
      return true;
    }
    pos += 3 + size_t(length);
  }
  return false;
}

// Takes the text up to the first NUL, or all size bytes when there is none, and decodes it as
// UTF-8.
String BufferToText(const char* buffer, size_t size) {
  const void* zero = std::memchr(buffer, 0, size);
  const size_t length = zero ? size_t(static_cast<const char*>(zero) - buffer) : size;
  return Utf8ToString(std::string_view(buffer, length));
}

// Asks the library for four blob facts in a 100-byte buffer and reads each cluster as code, 2-byte
// length and value. Facts not returned stay 0, and unknown codes are skipped.
void GetBlobInfo(isc_blob_handle* handle, int32_t& segments, int32_t& maxSegment, int32_t& totalLength,
                 int16_t& blobType) {
  const ISC_SCHAR items[] = {isc_info_blob_num_segments, isc_info_blob_max_segment,
                             isc_info_blob_total_length, isc_info_blob_type};
  char result[100] = {};
  TStatusVector status{};
  CheckStatus(FBLib().isc_blob_info(status.data(), handle, sizeof items, items, sizeof result, result),
              status, true);
  // The outputs are reset only after the call succeeds; a raised status leaves them as the caller
  // had them.
  segments = maxSegment = totalLength = 0;
  blobType = 0;
  size_t pos = 0;
  while (pos + 3 <= sizeof result && result[pos] != isc_info_end) {
    const uint8_t code = static_cast<uint8_t>(result[pos]);
    const int32_t length = FBLib().isc_vax_integer(result + pos + 1, 2);
    // A length that would run past the buffer stops parsing and keeps whatever was read so far.
    if (length < 0 || pos + 3 + size_t(length) > sizeof result) break;
    const int32_t value = FBLib().isc_vax_integer(result + pos + 3, static_cast<short>(length));
    if (code == isc_info_blob_num_segments)
      segments = value;
    else if (code == isc_info_blob_max_segment)
      maxSegment = value;
    else if (code == isc_info_blob_total_length)
      totalLength = value;
    else if (code == isc_info_blob_type)
      blobType = static_cast<int16_t>(value);
    pos += 3 + size_t(length);
  }
}

// Fills buffer with up to size bytes, asking for at most 32768 per call and advancing by what each
// call returned.
void ReadBlob(isc_blob_handle* handle, uint8_t* buffer, int32_t size) {
  int32_t done = 0;
  while (done < size) {
    const int32_t want = std::min<int32_t>(size - done, 32768);
    unsigned short got = 0;
    TStatusVector status{};
    const TISCStatus result =
        FBLib().isc_get_segment(status.data(), handle, &got, static_cast<unsigned short>(want),
                                reinterpret_cast<ISC_SCHAR*>(buffer + done));
    // A status of isc_segment is treated as a normal partial read and the loop continues. End of
    // blob stops early, and any other failure goes through CheckStatus.
    if (result != 0 && status[1] != isc_segment) {
      if (status[1] == isc_segstr_eof) break;  // the blob is shorter than it said: what came stays
      CheckStatus(result, status, true);
    }
    if (got == 0 && result != 0 && status[1] != isc_segment) break;
    done += got;
  }
}

// Writes size bytes in pieces of at most 16384, checking each so a failed write raises before the
// next piece. A size of 0 writes nothing.
void WriteBlob(isc_blob_handle* handle, const uint8_t* buffer, int32_t size) {
  int32_t done = 0;
  while (done < size) {
    const int32_t piece = std::min<int32_t>(size - done, 16384);
    TStatusVector status{};
    CheckStatus(FBLib().isc_put_segment(status.data(), handle, static_cast<unsigned short>(piece),
                                        reinterpret_cast<const ISC_SCHAR*>(buffer + done)),
                status, true);
    done += piece;
  }
}

// Walks the status vector cluster by cluster until isc_arg_end and reports whether any gds or
// number argument equals one of codes. cstring clusters take three slots and all others take two.
bool StatusHasCode(const TStatusVector& status, std::initializer_list<TISCStatus> codes) {
  size_t i = 0;
  while (i < status.size() && status[i] != isc_arg_end) {
    const TISCStatus type = status[i];
    if ((type == isc_arg_gds || type == isc_arg_number) && i + 1 < status.size())
      for (TISCStatus code : codes)
        if (status[i + 1] == code) return true;
    i += type == isc_arg_cstring ? 3 : 2;
  }
  return false;
}

// Raises only when raise is set and result is positive; zero and negative results are returned to
// the caller untouched.
TISCStatus CheckStatus(TISCStatus result, const TStatusVector& status, bool raise) {
  if (raise && result > 0) RaiseStatusError(status);
  return result;
}

// Builds the message from the parts selected in kFBStatusParts: value 4 adds the SQL code text, 2
// adds every library message and 1 adds a line with both codes. The parts are joined by CRLF, and
// then the matching exception type is thrown.
void RaiseStatusError(const TStatusVector& status) {
  TqucFBLib& lib = FBLib();
  const int32_t sqlCode = lib.isc_sqlcode(status.data());
  // The error code is taken from the first gds argument only when the vector starts with one;
  // otherwise it is 0.
  const int32_t errorCode = status[0] == isc_arg_gds ? static_cast<int32_t>(status[1]) : 0;
  std::vector<String> lines;
  std::vector<char> buffer(20480);
  // The SQL code text is left out when isc_sqlcode returns -999.
  if ((kFBStatusParts & 4) && sqlCode != -999) {
    buffer.assign(buffer.size(), 0);
    lib.isc_sql_interprete(static_cast<short>(sqlCode), buffer.data(), static_cast<short>(buffer.size() - 1));
    lines.push_back(BufferToText(buffer.data(), buffer.size()));
  }
  if (kFBStatusParts & 2) {
    const ISC_STATUS* cursor = status.data();
    for (;;) {
      buffer.assign(buffer.size(), 0);
      // fb_interpret moves cursor past each message it formats, and the loop ends once it returns
      // less than 1.
      if (lib.fb_interpret(buffer.data(), static_cast<unsigned>(buffer.size() - 1), &cursor) < 1) break;
      lines.push_back(BufferToText(buffer.data(), buffer.size()));
    }
  }
  if (kFBStatusParts & 1) lines.push_back(Format(msg::SFBCodesLine, {sqlCode, errorCode}));
  String message;
  for (size_t i = 0; i < lines.size(); ++i) message += (i ? u"\r\n" : u"") + lines[i];
  // For SQL code -836, the first number argument becomes the id and the first two string arguments
  // become the two texts of EFBExceptionError. Counted strings are read at their stated length.
  if (sqlCode == -836) {
    int32_t id = 0;
    bool haveID = false;
    std::vector<String> texts;
    size_t i = 0;
    while (i < status.size() && status[i] != isc_arg_end) {
      const TISCStatus type = status[i];
      if (type == isc_arg_number && !haveID && i + 1 < status.size()) {
        id = static_cast<int32_t>(status[i + 1]);
        haveID = true;
      } else if (type == isc_arg_string && i + 1 < status.size() && status[i + 1]) {
        texts.push_back(Utf8ToString(reinterpret_cast<const char*>(status[i + 1])));
      } else if (type == isc_arg_cstring && i + 2 < status.size() && status[i + 2]) {
        texts.push_back(Utf8ToString(
            std::string_view(reinterpret_cast<const char*>(status[i + 2]), size_t(status[i + 1]))));
      }
      i += type == isc_arg_cstring ? 3 : 2;
    }
    throw EFBExceptionError(sqlCode, errorCode, id, texts.size() > 0 ? texts[0] : String(),
                            texts.size() > 1 ? texts[1] : String(), message);
  }
  // -551 raises EFBRoleError, and every other code raises EFBError with the same message.
  if (sqlCode == -551) throw EFBRoleError(sqlCode, errorCode, message);
  throw EFBError(sqlCode, errorCode, message);
}

}  // namespace vantrel
