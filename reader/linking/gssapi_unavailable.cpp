// Debian builds its libssh with GSS-API (Kerberos) logins, which the player
// never uses: it logs in with a throw-away key only, and its reader servers
// offer nothing but public-key logins. Linked statically, libssh still names
// the GSS-API functions; these stand in for them, so that the program loads
// none of the seven Kerberos libraries. Each one fails with
// GSS_S_UNAVAILABLE, so a GSS-API login could only ever be refused.
//
// Debian's own libssh.a is linked, not one built here from Debian's source,
// so that the player carries the fixes Debian ships for it: the source of
// the main suite lags the security suite.
//
// The prototypes follow RFC 2744, the C bindings of GSS-API version 2.
#include <cstdint>

namespace {
using OM_uint32 = std::uint32_t;
using opaque = void*;  // gss_name_t, gss_cred_id_t, gss_ctx_id_t, gss_OID, gss_OID_set, gss_buffer_t ...

// The routine error "unavailable", in the field RFC 2744 gives it.
constexpr OM_uint32 unavailable = 16u << 16;

OM_uint32 refuse(OM_uint32* minor) {
  if (minor != nullptr) *minor = 0;
  return unavailable;
}
}  // namespace

extern "C" {
// The name types libssh refers to; no name is ever imported with them.
opaque GSS_C_NT_HOSTBASED_SERVICE = nullptr;
opaque GSS_C_NT_USER_NAME = nullptr;

OM_uint32 gss_acquire_cred(OM_uint32* minor, opaque, OM_uint32, opaque, int, opaque*, opaque*, OM_uint32*) {
  return refuse(minor);
}
OM_uint32 gss_release_cred(OM_uint32* minor, opaque*) { return refuse(minor); }
OM_uint32 gss_init_sec_context(OM_uint32* minor, opaque, opaque*, opaque, opaque, OM_uint32, OM_uint32, opaque,
                               opaque, opaque*, opaque, OM_uint32*, OM_uint32*) {
  return refuse(minor);
}
OM_uint32 gss_accept_sec_context(OM_uint32* minor, opaque*, opaque, opaque, opaque, opaque*, opaque*, opaque,
                                 OM_uint32*, OM_uint32*, opaque*) {
  return refuse(minor);
}
OM_uint32 gss_get_mic(OM_uint32* minor, opaque, OM_uint32, opaque, opaque) { return refuse(minor); }
OM_uint32 gss_verify_mic(OM_uint32* minor, opaque, opaque, opaque, OM_uint32*) { return refuse(minor); }
OM_uint32 gss_display_status(OM_uint32* minor, OM_uint32, int, opaque, OM_uint32*, opaque) {
  return refuse(minor);
}
OM_uint32 gss_indicate_mechs(OM_uint32* minor, opaque*) { return refuse(minor); }
OM_uint32 gss_display_name(OM_uint32* minor, opaque, opaque, opaque*) { return refuse(minor); }
OM_uint32 gss_import_name(OM_uint32* minor, opaque, opaque, opaque*) { return refuse(minor); }
OM_uint32 gss_release_name(OM_uint32* minor, opaque*) { return refuse(minor); }
OM_uint32 gss_release_buffer(OM_uint32* minor, opaque) { return refuse(minor); }
OM_uint32 gss_release_oid_set(OM_uint32* minor, opaque*) { return refuse(minor); }
OM_uint32 gss_inquire_cred(OM_uint32* minor, opaque, opaque*, OM_uint32*, int*, opaque*) { return refuse(minor); }
OM_uint32 gss_inquire_cred_by_mech(OM_uint32* minor, opaque, opaque, opaque*, OM_uint32*, OM_uint32*, int*) {
  return refuse(minor);
}
OM_uint32 gss_create_empty_oid_set(OM_uint32* minor, opaque*) { return refuse(minor); }
OM_uint32 gss_add_oid_set_member(OM_uint32* minor, opaque, opaque*) { return refuse(minor); }
OM_uint32 gss_test_oid_set_member(OM_uint32* minor, opaque, opaque, int*) { return refuse(minor); }
}
