/*
 * Binds the Firebird client's entry points at run time into TqucFBLib and provides one shared
 * instance for the process. BindRequired pairs each required function-pointer member with its
 * exported name. Link walks that list and the optional name table to look every address up, and
 * Init scans the required members and raises for the first one still null. Optional addresses sit
 * in an untyped slot array indexed like OptionalNames and are read back by name through Optional.
 * FBLib creates the instance on first use, and LoadFBLib loads it under a process-wide mutex.
 */
#include "database/qucFBHeader.h"

#include <mutex>

#include "platform/Exceptions.h"

namespace vantrel {

namespace {
// The required entry points in lookup order, with their variables.
template <class F>
void BindRequired(TqucFBLib& lib, F&& bind) {
  // Each call hands the generic lambda a reference to one required function-pointer member and its
  // exported name. Link and Init therefore walk the same list in the same order, so a new required
  // entry point needs one line here plus its member.
  bind(lib.isc_attach_database, u"isc_attach_database");
  bind(lib.isc_detach_database, u"isc_detach_database");
  bind(lib.isc_database_info, u"isc_database_info");
  bind(lib.isc_drop_database, u"isc_drop_database");
  bind(lib.isc_start_multiple, u"isc_start_multiple");
  bind(lib.isc_commit_transaction, u"isc_commit_transaction");
  bind(lib.isc_commit_retaining, u"isc_commit_retaining");
  bind(lib.isc_rollback_transaction, u"isc_rollback_transaction");
  bind(lib.isc_rollback_retaining, u"isc_rollback_retaining");
  bind(lib.isc_dsql_execute_immediate, u"isc_dsql_execute_immediate");
  bind(lib.isc_dsql_alloc_statement2, u"isc_dsql_alloc_statement2");
  bind(lib.isc_dsql_prepare, u"isc_dsql_prepare");
  bind(lib.isc_dsql_sql_info, u"isc_dsql_sql_info");
  bind(lib.isc_dsql_describe_bind, u"isc_dsql_describe_bind");
  bind(lib.isc_dsql_describe, u"isc_dsql_describe");
  bind(lib.isc_dsql_execute, u"isc_dsql_execute");
  bind(lib.isc_dsql_execute2, u"isc_dsql_execute2");
  bind(lib.isc_dsql_set_cursor_name, u"isc_dsql_set_cursor_name");
  bind(lib.isc_dsql_fetch, u"isc_dsql_fetch");
  bind(lib.isc_dsql_free_statement, u"isc_dsql_free_statement");
  bind(lib.isc_open_blob2, u"isc_open_blob2");
  bind(lib.isc_create_blob2, u"isc_create_blob2");
  bind(lib.isc_close_blob, u"isc_close_blob");
  bind(lib.isc_blob_info, u"isc_blob_info");
  bind(lib.isc_get_segment, u"isc_get_segment");
  bind(lib.isc_put_segment, u"isc_put_segment");
  bind(lib.isc_decode_date, u"isc_decode_date");
  bind(lib.isc_decode_sql_date, u"isc_decode_sql_date");
  bind(lib.isc_decode_sql_time, u"isc_decode_sql_time");
  bind(lib.isc_encode_date, u"isc_encode_date");
  bind(lib.isc_encode_sql_date, u"isc_encode_sql_date");
  bind(lib.isc_encode_sql_time, u"isc_encode_sql_time");
  bind(lib.isc_vax_integer, u"isc_vax_integer");
  bind(lib.isc_portable_integer, u"isc_portable_integer");
  bind(lib.isc_sqlcode, u"isc_sqlcode");
  bind(lib.isc_sql_interprete, u"isc_sql_interprete");
  bind(lib.fb_interpret, u"fb_interpret");
}

// Makes concurrent LoadFBLib calls run one at a time against the single shared binding.
std::mutex gFBLibLock;
}  // namespace

// Index i of this table names slot i of FOptional, and both Link and Optional rely on that
// pairing. Listing more than kOptionalCount names fails to compile.
const std::array<const char16_t*, TqucFBLib::kOptionalCount>& TqucFBLib::OptionalNames() {
  static constexpr std::array<const char16_t*, kOptionalCount> names{u"BLOB_open",
                                                                     u"BLOB_get",
                                                                     u"BLOB_put",
                                                                     u"BLOB_close",
                                                                     u"Bopen",
                                                                     u"isc_interprete",
                                                                     u"isc_cancel_blob",
                                                                     u"isc_version",
                                                                     u"isc_array_gen_sdl",
                                                                     u"isc_array_get_slice",
                                                                     u"isc_array_lookup_bounds",
                                                                     u"isc_array_lookup_desc",
                                                                     u"isc_array_set_desc",
                                                                     u"isc_array_put_slice",
                                                                     u"isc_blob_default_desc",
                                                                     u"isc_blob_gen_bpb",
                                                                     u"isc_blob_lookup_desc",
                                                                     u"isc_blob_set_desc",
                                                                     u"isc_cancel_events",
                                                                     u"isc_que_events",
                                                                     u"isc_event_counts",
                                                                     u"isc_event_block",
                                                                     u"isc_free",
                                                                     u"isc_add_user",
                                                                     u"isc_delete_user",
                                                                     u"isc_modify_user",
                                                                     u"isc_prepare_transaction",
                                                                     u"isc_prepare_transaction2",
                                                                     u"isc_service_attach",
                                                                     u"isc_service_detach",
                                                                     u"isc_service_query",
                                                                     u"isc_service_start",
                                                                     u"isc_decode_timestamp",
                                                                     u"isc_encode_timestamp",
                                                                     u"isc_get_client_version",
                                                                     u"isc_get_client_major_version",
                                                                     u"isc_get_client_minor_version"};
  return names;
}

// A linear search for the exact name. A match returns whatever Link stored in the paired slot,
// which is null if that lookup failed, and a name not in the table also gives null.
void* TqucFBLib::Optional(const String& name) const {
  for (size_t i = 0; i < kOptionalCount; ++i)
    if (name == OptionalNames()[i]) return FOptional[i];
  return nullptr;
}

// Looks up the required members through BindRequired, then every optional name into its slot. Per
// the header, a missing entry point is listed in InvalidNames here instead of raising.
void TqucFBLib::Link() {
  BindRequired(*this, [this](auto& variable, const char16_t* name) { GetAddress(variable, name, false); });
  for (size_t i = 0; i < kOptionalCount; ++i) GetAddress(FOptional[i], OptionalNames()[i], false);
}

// Only the first null required member is kept, because missing is set only while it is still
// empty. A library lacking several entry points therefore reports the earliest one in
// BindRequired's order.
void TqucFBLib::Init() {
  String missing;
  BindRequired(*this, [&missing](auto& variable, const char16_t* name) {
    if (!variable && missing.empty()) missing = name;
  });
  if (!missing.empty()) RaiseMissing(missing);
}

// The instance is released from its owner, so it is never destroyed. The local static makes
// creation happen once, even when the first callers arrive together.
TqucFBLib& FBLib() {
  static TqucFBLib* const lib = New<TqucFBLib>().release();  // lives for the process
  return *lib;
}

// Holding gFBLibLock across Load keeps a second caller waiting until the first has finished
// binding and checking.
void LoadFBLib() {
  std::lock_guard<std::mutex> guard(gFBLibLock);
  FBLib().Load(false);
}

}  // namespace vantrel
