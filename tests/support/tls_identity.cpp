#include "support/tls_identity.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tarnhold::testing {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionFree {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

std::unique_ptr<X509, CertificateFree> self_signed(EVP_PKEY* key) {
  std::unique_ptr<X509, CertificateFree> certificate(X509_new());
  if (!certificate) return nullptr;
  X509* c = certificate.get();
  // The field counts from zero, so 2 means version 3, which extensions require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
  // Valid from a minute ago, to tolerate a slightly slow clock, until 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(c), -60);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, key);
  // Points into the certificate, so it is not freed separately; the issuer below gets a copy of
  // it.
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(c, name);
  // The name matches, so the only fault a client can find is the issuer.
  std::unique_ptr<X509_EXTENSION, ExtensionFree> alt_name(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1"));
  if (!alt_name || X509_add_ext(c, alt_name.get(), -1) != 1) return nullptr;
  // Comes last because the signature covers the fields set above. The call returns the signature's
  // size, hence the test for 0.
  if (X509_sign(c, key, EVP_sha256()) == 0) return nullptr;
  return certificate;
}

}  // namespace

SslContext make_self_signed_server_context() {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  if (!key) return nullptr;
  auto certificate = self_signed(key.get());
  if (!certificate) return nullptr;
  SslContext context(SSL_CTX_new(TLS_server_method()));
  // The context takes its own references, so the local key and certificate can be freed on return.
  if (!context || SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
    return nullptr;
  return context;
}

}  // namespace tarnhold::testing
