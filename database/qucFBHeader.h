// qucFBHeader: the Firebird client library (fbclient), bound at run time by the name "fbclient"
// (libfbclient.so.2; TquLibrary::SetPathOverride points it elsewhere, for tests).
//
// The entry points take the types of the client interface (ibase.h of firebird-dev); the engine is
// never linked against the library. Every entry point the engine calls is required: a library
// that lacks one fails to load with "<name> not found in <library>" and stays unloaded for the
// engine. The other names are optional: a missing one is listed in InvalidNames and stays null.
//
// The descriptor layouts are those of the client interface for 64-bit processes: an XSQLVAR entry
// is 160 bytes, the XSQLDA header 24 (checked at compile time).
#pragma once

#include <ibase.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/quLibraries.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SqucFBLibraryName = u"fbclient";
}  // namespace msg

using TXSQLVAR = ::XSQLVAR;
using TXSQLDA = ::XSQLDA;
using TGDS_QUAD = ::ISC_QUAD;
using TISCStatus = ::ISC_STATUS;
// The transaction existence block of isc_start_multiple: one attachment and its parameter block.
struct TISC_TEB {
  isc_db_handle* db_ptr;
  ISC_LONG tpb_len;
  const ISC_SCHAR* tpb_ptr;
};
static_assert(sizeof(TISC_TEB) == 24, "three entries: a pointer, a 32-bit length, a pointer");

// The status vector every client call fills.
using TStatusVector = std::array<TISCStatus, ISC_STATUS_LENGTH>;

static_assert(sizeof(TXSQLVAR) == 160, "an XSQLVAR entry is 160 bytes");
static_assert(offsetof(TXSQLDA, sqlvar) == 24, "the XSQLDA header is 24 bytes");
static_assert(sizeof(TISCStatus) == 8 && ISC_STATUS_LENGTH == 20, "20 signed 64-bit status entries");
static_assert(sizeof(isc_db_handle) == 4, "handles are unsigned 32-bit");

// The bytes of a descriptor of n entries.
constexpr size_t XSQLDALength(int32_t n) { return 24 + 160 * static_cast<size_t>(n < 0 ? 0 : n); }

class TqucFBLib : public TquLibrary {
 public:
  TqucFBLib() : TquLibrary(msg::SqucFBLibraryName) {}

  // ---- required ----------------------------------------------------------------------------------
  decltype(&::isc_attach_database) isc_attach_database = nullptr;
  decltype(&::isc_detach_database) isc_detach_database = nullptr;
  decltype(&::isc_database_info) isc_database_info = nullptr;
  decltype(&::isc_drop_database) isc_drop_database = nullptr;
  decltype(&::isc_start_multiple) isc_start_multiple = nullptr;
  decltype(&::isc_commit_transaction) isc_commit_transaction = nullptr;
  decltype(&::isc_commit_retaining) isc_commit_retaining = nullptr;
  decltype(&::isc_rollback_transaction) isc_rollback_transaction = nullptr;
  decltype(&::isc_rollback_retaining) isc_rollback_retaining = nullptr;
  decltype(&::isc_dsql_execute_immediate) isc_dsql_execute_immediate = nullptr;
  decltype(&::isc_dsql_alloc_statement2) isc_dsql_alloc_statement2 = nullptr;
  decltype(&::isc_dsql_prepare) isc_dsql_prepare = nullptr;
  decltype(&::isc_dsql_sql_info) isc_dsql_sql_info = nullptr;
  decltype(&::isc_dsql_describe_bind) isc_dsql_describe_bind = nullptr;
  decltype(&::isc_dsql_describe) isc_dsql_describe = nullptr;
  decltype(&::isc_dsql_execute) isc_dsql_execute = nullptr;
  decltype(&::isc_dsql_execute2) isc_dsql_execute2 = nullptr;
  decltype(&::isc_dsql_set_cursor_name) isc_dsql_set_cursor_name = nullptr;
  decltype(&::isc_dsql_fetch) isc_dsql_fetch = nullptr;
  decltype(&::isc_dsql_free_statement) isc_dsql_free_statement = nullptr;
  decltype(&::isc_open_blob2) isc_open_blob2 = nullptr;
  decltype(&::isc_create_blob2) isc_create_blob2 = nullptr;
  decltype(&::isc_close_blob) isc_close_blob = nullptr;
  decltype(&::isc_blob_info) isc_blob_info = nullptr;
  decltype(&::isc_get_segment) isc_get_segment = nullptr;
  decltype(&::isc_put_segment) isc_put_segment = nullptr;
  decltype(&::isc_decode_date) isc_decode_date = nullptr;
  decltype(&::isc_decode_sql_date) isc_decode_sql_date = nullptr;
  decltype(&::isc_decode_sql_time) isc_decode_sql_time = nullptr;
  decltype(&::isc_encode_date) isc_encode_date = nullptr;
  decltype(&::isc_encode_sql_date) isc_encode_sql_date = nullptr;
  decltype(&::isc_encode_sql_time) isc_encode_sql_time = nullptr;
  decltype(&::isc_vax_integer) isc_vax_integer = nullptr;
  decltype(&::isc_portable_integer) isc_portable_integer = nullptr;
  decltype(&::isc_sqlcode) isc_sqlcode = nullptr;
  decltype(&::isc_sql_interprete) isc_sql_interprete = nullptr;
  decltype(&::fb_interpret) fb_interpret = nullptr;

  // ---- optional (looked up, called by nothing) ---------------------------------------------------
  static constexpr size_t kOptionalCount = 37;
  static const std::array<const char16_t*, kOptionalCount>& OptionalNames();
  // The entry point of an optional name (nullptr when the library lacks it or the name is not one).
  void* Optional(const String& name) const;

 protected:
  // Binds every entry point without raising (a missing one is listed in InvalidNames).
  void Link() override;
  // Raises Exception "<name> not found in <library>" for the first missing required entry point.
  void Init() override;

 private:
  std::array<void*, kOptionalCount> FOptional{};
};

// The process-wide binding (made on first use, never freed).
TqucFBLib& FBLib();
// Loads the library in raising mode (first use) or counts one more user; thread-safe.
void LoadFBLib();

}  // namespace vantrel
