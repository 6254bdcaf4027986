/*
 * Builds a chain of test certificates by running openssl step by step in one temporary folder,
 * then loads most of the results into memory. The first call of test_pki triggers make_pki, whose
 * commands must keep their order because later ones read files that earlier ones wrote. A step
 * that fails throws and ends the build, while run_openssl itself only reports a code.
 */
#include "support/test_pki.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tavrin::testing {
namespace {

// The sections are chosen by name with -extensions when a certificate is signed: "ca" for the
// intermediate, "leaf" for both leaves. The root takes its extensions from -addext instead.
constexpr std::string_view Extensions = R"([ca]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
[leaf]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:bridge.test,IP:127.0.0.1
)";

void openssl(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  if (run_openssl(arguments, folder) != 0) throw std::runtime_error("openssl " + arguments.front() + " failed");
}

TestPki make_pki(const std::filesystem::path& dir) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(dir / "ext.cnf") << Extensions;
  const auto p = [&dir](const char* name) { return (dir / name).string(); };
  const std::vector<std::string> ec{"-pkeyopt", "ec_paramgen_curve:P-256"};
  // -nodes leaves the key unencrypted; a pass phrase prompt could not be answered, since standard
  // input is /dev/null.
  openssl({"req", "-x509", "-newkey", "ec", ec[0], ec[1], "-nodes", "-keyout", p("root.key"), "-out", p("root.pem"),
           "-days", "2", "-subj", "/CN=Tavrin Test Root", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"},
          dir);
  openssl({"req", "-new", "-newkey", "ec", ec[0], ec[1], "-nodes", "-keyout", p("inter.key"), "-out", p("inter.csr"),
           "-subj", "/CN=Tavrin Test Intermediate"},
          dir);
  openssl({"x509", "-req", "-in", p("inter.csr"), "-CA", p("root.pem"), "-CAkey", p("root.key"), "-set_serial", "2",
           "-days", "2", "-out", p("inter.pem"), "-extfile", p("ext.cnf"), "-extensions", "ca"},
          dir);
  // The request carries only the subject; the names a client checks come from the "leaf" section
  // at signing. Both leaves share an issuer, so their serials must differ.
  const auto leaf = [&](const char* key, const char* csr, const char* pem, const char* serial) {
    openssl({"req", "-new", "-key", p(key), "-subj", "/CN=bridge.test", "-out", p(csr)}, dir);
    openssl({"x509", "-req", "-in", p(csr), "-CA", p("inter.pem"), "-CAkey", p("inter.key"), "-set_serial", serial,
             "-days", "2", "-out", p(pem), "-extfile", p("ext.cnf"), "-extensions", "leaf"},
            dir);
  };
  openssl({"genpkey", "-algorithm", "EC", ec[0], ec[1], "-out", p("ec.key")}, dir);
  leaf("ec.key", "ec.csr", "ec.pem", "3");
  openssl({"genrsa", "-traditional", "-out", p("rsa.key"), "2048"}, dir);
  leaf("rsa.key", "rsa.csr", "rsa.pem", "4");
  // This and the next step rewrite the same EC key, so ec_chain matches all three of its forms.
  openssl({"ec", "-in", p("ec.key"), "-out", p("sec1.key")}, dir);
  openssl({"pkcs8", "-topk8", "-in", p("ec.key"), "-passout", "pass:secret", "-out", p("enc.key")}, dir);

  TestPki pki;
  pki.root_pem = dir / "root.pem";
  // A chain lists the leaf first and then its issuer; the root is left out because the verifying
  // side holds it.
  const auto intermediate = read_text_file(dir / "inter.pem");
  pki.ec_chain = read_text_file(dir / "ec.pem") + intermediate;
  pki.ec_key_pkcs8 = read_text_file(dir / "ec.key");
  pki.ec_key_sec1 = read_text_file(dir / "sec1.key");
  pki.ec_key_encrypted = read_text_file(dir / "enc.key");
  pki.rsa_chain = read_text_file(dir / "rsa.pem") + intermediate;
  pki.rsa_key_pkcs1 = read_text_file(dir / "rsa.key");
  pki.root_key = read_text_file(dir / "root.key");
  return pki;
}

}  // namespace

int run_openssl(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  std::vector<std::string> texts{"openssl"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const auto log = (folder / "openssl.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order in the child: standard output must be the log before standard
  // error is duplicated from it.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // An end by signal also gives -1, which no real exit code (0 to 255) can equal.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const TestPki& test_pki() {
  // The folder is initialized first because make_pki writes into it. If make_pki throws, the next
  // call tries again in the same folder.
  static TempDir folder;
  static const TestPki Pki = make_pki(folder.path());
  return Pki;
}

}  // namespace tavrin::testing
