#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "testsupport/http_server.h"

namespace testsupport {

namespace {

// Wraps a C free function as a unique_ptr deleter, so each alias below releases its object with
// the matching OpenSSL call.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* pointer) const {
    Free(pointer);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using File = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making a test certificate: ") + what);
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Passing cert as both issuer and subject lets extensions that refer to the issuer resolve
  // against this same certificate.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  require(extension && X509_add_ext(cert, extension.get(), -1) == 1, "extension");
}

}  // namespace

TlsFiles make_self_signed_cert(const std::filesystem::path& dir) {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key");

  Certificate cert(X509_new());
  // The value 2 is the zero-based encoding of an X.509 v3 certificate, which extensions require.
  require(cert && X509_set_version(cert.get(), 2) == 1, "version");
  require(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1, "serial");
  // Starting validity 60 seconds in the past allows for small clock differences between the test
  // and a TLS peer.
  require(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) != nullptr, "not before");
  require(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60) != nullptr, "not after");
  require(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                     0) == 1,
          "subject");
  require(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
  require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

  TlsFiles files{dir / "cert.pem", dir / "key.pem"};
  // BIO_free_all runs at scope exit and flushes and closes each file.
  File cert_file(BIO_new_file(files.cert.c_str(), "w"));
  require(cert_file && PEM_write_bio_X509(cert_file.get(), cert.get()) == 1, "writing cert.pem");
  File key_file(BIO_new_file(files.key.c_str(), "w"));
  require(key_file && PEM_write_bio_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0,
                                               nullptr, nullptr) == 1,
          "writing key.pem");
  return files;
}

}  // namespace testsupport
