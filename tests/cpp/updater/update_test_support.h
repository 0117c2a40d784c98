// What the updater tests make at test time: a minisign key pair and
// signatures (libsodium), and a local https server with a certificate
// authority of its own (openssl). Nothing is downloaded.
#pragma once

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "support/temp_dir.h"
#include "updater/base64.h"

namespace tabulane::updater::testing {

class MinisignKey {
 public:
  MinisignKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_, sk_);
    randombytes_buf(key_id_, sizeof key_id_);
  }

  // base64 of the public-key file, as the updater setting holds it.
  std::string pubkey_base64() const {
    std::string line = "Ed" + std::string(reinterpret_cast<const char*>(key_id_), 8) +
                       std::string(reinterpret_cast<const char*>(pk_), sizeof pk_);
    return base64_encode("untrusted comment: minisign public key test\n" + base64_encode(line) + "\n");
  }

  // base64 of a signature file; `algorithm` "ED" (prehashed) or "Ed" (legacy).
  std::string sign_base64(const std::string& body, const std::string& algorithm = "ED",
                          const std::string& trusted = "timestamp:1700000000\tfile:tabulane") const {
    std::string message = body;
    if (algorithm == "ED") {
      unsigned char hash[64];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(body.data()), body.size(), nullptr, 0);
      message.assign(reinterpret_cast<char*>(hash), sizeof hash);
    }
    std::string sig = detached(message);
    std::string global = detached(sig + trusted);
    std::string line = algorithm + std::string(reinterpret_cast<const char*>(key_id_), 8) + sig;
    return base64_encode("untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
                         "\ntrusted comment: " + trusted + "\n" + base64_encode(global) + "\n");
  }

  // Another key with the same key id: only the signature check tells them apart.
  void copy_key_id_from(const MinisignKey& other) { std::memcpy(key_id_, other.key_id_, sizeof key_id_); }

 private:
  std::string detached(const std::string& message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk_);
    return std::string(reinterpret_cast<char*>(sig), sizeof sig);
  }
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
  unsigned char key_id_[8];
};

// A certificate authority and a server certificate for `names` (a
// subjectAltName list such as "DNS:localhost,IP:127.0.0.1"), made with the
// openssl tool in `dir`.
struct TestCertificates {
  std::string ca_file, cert_file, key_file;
  bool ok = false;

  TestCertificates(const TempDir& dir, const std::string& names) {
    ca_file = dir.file("ca.pem");
    cert_file = dir.file("server.pem");
    key_file = dir.file("server.key");
    std::ofstream(dir.file("ext.cnf")) << "subjectAltName=" << names << "\n";
    const std::string d = dir.path;
    const std::string q = " 2>/dev/null";
    ok = std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
                      "/ca.key -out " + ca_file + " -days 2 -subj '/CN=Tabulane Test CA'" +
                      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" + q)
                         .c_str()) == 0 &&
         std::system(("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key_file +
                      " -out " + d + "/server.csr -subj '/CN=test server'" + q)
                         .c_str()) == 0 &&
         std::system(("openssl x509 -req -in " + d + "/server.csr -CA " + ca_file + " -CAkey " + d +
                      "/ca.key -CAcreateserial -out " + cert_file + " -days 2 -extfile " + d + "/ext.cnf" + q)
                         .c_str()) == 0;
  }
};

// An https server on 127.0.0.1 that runs until destroyed.
class TestHttpsServer {
 public:
  explicit TestHttpsServer(const TestCertificates& certs)
      : server_(std::make_unique<httplib::SSLServer>(certs.cert_file.c_str(), certs.key_file.c_str())) {
    // The server's own 5 s limits close a connection whose handshake or
    // request a loaded machine (or a sanitizer build) has not finished yet.
    server_->set_read_timeout(300, 0);
    server_->set_write_timeout(300, 0);
  }
  ~TestHttpsServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  httplib::SSLServer& http() { return *server_; }
  // Starts serving; returns the port.
  int start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
    return port_;
  }
  std::string url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tabulane::updater::testing
