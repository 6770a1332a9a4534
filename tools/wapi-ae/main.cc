// SPDX-License-Identifier: BSD-3-Clause
// wapi-ae - the independent test AE (and, in certificate mode, its ASU) of
// tests/support as a daemon on a raw socket, for associations with a real
// station over a real link.
//
// All of its cryptography is OpenSSL's (TestAe, TestAsu); it never links the
// library. It opens the association (an authentication activation in
// certificate mode, else the unicast key negotiation request), answers the
// station, retransmits its own messages on a timer, and reports every key
// the station has proven to hold as a SHA-256 fingerprint, the way
// wapi-station reports the keys it installs.
//
// Retransmission: the AE resends, each time in a new frame with a new
// packets_sc, only messages that are (nearly) harmless to a station that
// already got them:
//   - the opening messages (activation, first unicast request): a station
//     past them drops them without counting a failure;
//   - the access authentication response to the latest request: a station
//     past it drops it, and only one that has already sent its unicast
//     response counts it (and resends that response, which the AE then
//     gets); the unicast request sent with it resets that count;
//   - the multicast key announcement: a station that already installed its
//     key installs the same key again and answers again;
//   - the confirmation of a USK rekeying, which has no competing challenge.
// The confirmation of a first negotiation is sent once per station frame:
// one for a superseded response (the station answered a repeated request
// since) fails the station's checks and counts towards its retry limit,
// so it is never repeated blindly. When a station frame arrives again
// unchanged (the station resent it), the same answer goes out again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pcap_writer.h"
#include "pki_creds.h"
#include "wai_offsets.h"
#include "test_ae.h"
#include "test_asu.h"
#include "tool_options.h"

namespace {

using quorv::test::AccessRequest;
using quorv::test::AsuCredentials;
using quorv::test::ByteVec;
using quorv::test::Mac;
using quorv::test::ResponseOptions;
using quorv::test::TestAe;
using quorv::test::TestAsu;
using quorv::test::WaiHeader;
using quorv::test::ec_private_scalar;
using quorv::test::pem_block;
using quorv::test::wai_at::subtype_name;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kEthWai = 0x88B4;
constexpr size_t kEthHeader = 14;

[[noreturn]] void die(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void die(int code, const char* fmt, ...) {
  va_list ap;
  std::fputs("wapi-ae: ", stderr);
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::exit(code);
}

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::putchar('\n');
  std::fflush(stdout);
}

std::string mac_text(const Mac& m) {
  char b[18];
  std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

bool parse_hex(const std::string& s, ByteVec& out) {
  out.clear();
  int hi = -1;
  for (char c : s) {
    if (c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t') continue;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return hi < 0;
}

// ---- credentials (files or the environment, never argv) ----

// read_file - the whole of a regular file. O_NONBLOCK: a FIFO given by
// mistake must not block in open(); it is refused as not a regular file.
std::string read_file(const char* what, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) die(2, "cannot read the %s file %s: %s", what, path.c_str(), std::strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    die(2, "the %s file %s is not a regular file", what, path.c_str());
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      die(2, "cannot read the %s file %s: %s", what, path.c_str(), std::strerror(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > (1u << 20)) die(2, "the %s file %s is too large", what, path.c_str());
  }
  close(fd);
  return out;
}

ByteVec cert_of(const char* what, const std::string& path) {
  ByteVec der;
  if (!pem_block(read_file(what, path), "CERTIFICATE", der))
    die(2, "%s: no CERTIFICATE block", path.c_str());
  return der;
}

ByteVec key_of(const char* what, const std::string& path) {
  ByteVec der, d;
  if (!pem_block(read_file(what, path), "EC PRIVATE KEY", der) || !ec_private_scalar(der, d))
    die(2, "%s: no usable EC PRIVATE KEY block", path.c_str());
  return d;
}

struct Options {
  std::string ifname;
  Mac station{};
  bool station_given = false;
  std::string psk_file, psk_hex_file;
  std::string asu_cert, asu_key, ae_cert, station_cert;
  std::string pcap;
  bool once = false;
  bool zero_ae_signature = false;  // a response the station must refuse
  int rekey_after = 0;  // seconds after completion until a USK rekeying + MSK renewal
  int cycles = 1;       // how many of those
  int retransmit_ms = 1000;
  int retries = 30;     // retransmissions of one message before giving up
  int timeout = 0;      // seconds; 0 = none
};

ByteVec load_psk(const Options& o) {
  std::string text;
  bool hex;
  if (!o.psk_file.empty() || !o.psk_hex_file.empty()) {
    hex = !o.psk_hex_file.empty();
    text = read_file(hex ? "pre-shared key (hex)" : "pre-shared key", hex ? o.psk_hex_file : o.psk_file);
  } else if (const char* v = std::getenv("WAPI_PSK")) {
    hex = false;
    text = v;
  } else if (const char* h = std::getenv("WAPI_PSK_HEX")) {
    hex = true;
    text = h;
  } else {
    die(2, "no credentials: give --psk-file FILE, --psk-hex-file FILE, WAPI_PSK or WAPI_PSK_HEX "
           "in the environment, or --asu-cert, --asu-key, --ae-cert and --station-cert");
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  ByteVec key;
  if (hex) {
    if (!parse_hex(text, key) || key.empty()) die(2, "the hexadecimal pre-shared key is not hex");
  } else {
    key.assign(text.begin(), text.end());
  }
  OPENSSL_cleanse(text.data(), text.size());
  if (key.empty() || key.size() > 256) die(2, "the pre-shared key must have 1 to 256 bytes");
  return key;
}

// ---- the daemon ----

class Daemon {
 public:
  explicit Daemon(const Options& o) : o_(o) {}
  int run();

 private:
  enum class Stage {
    kAuth,          // certificate mode: activation sent, request awaited
    kUnicast,       // unicast request sent, response awaited
    kMulticast,     // confirmation and announcement sent, multicast response awaited
    kRekey,         // rekeying request sent
    kRenew,         // MSK renewal announcement sent
    kIdle,          // between cycles
    kDone,
  };

  void open_link();
  void setup_keys();
  void send(const ByteVec& wai);
  void send_frame(const ByteVec& wai);
  void resend(const ByteVec& wai);
  void set_stage(Stage s, std::vector<ByteVec> retransmit);
  void on_frame(const uint8_t* p, size_t n);
  void on_station(const ByteVec& f);
  void on_timer();
  // align - tells the test AE that station frames up to packets_sc `seq`
  // were sent (some never arrived), so that it expects seq + 1 next.
  void align(int seq);
  void report_keys(bool unicast);
  void next_cycle();
  static std::string fingerprint(const ByteVec& key);

  Options o_;
  int sock_ = -1;
  int ifindex_ = 0;
  size_t mtu_ = 1500;
  Mac own_{};
  bool cert_ = false;
  std::unique_ptr<TestAe> ae_;
  std::unique_ptr<TestAsu> asu_;
  quorv::test::PcapWriter pcap_;

  int expect_ = 1;  // the packets_sc of the last station frame the test AE counted
  ByteVec last_sta_;
  std::vector<ByteVec> last_answer_;

  Stage stage_ = Stage::kAuth;
  bool rekeying_ = false;  // the unicast exchange in progress is a USK rekeying
  bool announced_ = false; // an announcement was built in the current unicast exchange
  std::vector<ByteVec> retransmit_;
  int tries_ = 0;
  Clock::time_point next_retransmit_;
  Clock::time_point next_cycle_;
  int cycles_done_ = 0;
  bool completed_ = false;
  ByteVec activation_;
  ByteVec first_request_;
  int exit_code_ = 0;
  bool stop_ = false;
};

std::string Daemon::fingerprint(const ByteVec& key) { return quorv::test::hex(quorv::test::ossl_sha256(key)); }

void Daemon::open_link() {
  ifindex_ = static_cast<int>(if_nametoindex(o_.ifname.c_str()));
  if (ifindex_ == 0) die(2, "no interface %s: %s", o_.ifname.c_str(), std::strerror(errno));
  sock_ = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(kEthWai));
  if (sock_ < 0) {
    if (errno == EPERM || errno == EACCES)
      die(2, "cannot open a raw packet socket: %s. It needs the capability CAP_NET_RAW",
          std::strerror(errno));
    die(2, "cannot open a raw packet socket: %s", std::strerror(errno));
  }
  sockaddr_ll addr{};
  addr.sll_family = AF_PACKET;
  addr.sll_protocol = htons(kEthWai);
  addr.sll_ifindex = ifindex_;
  if (bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    die(2, "cannot bind to %s: %s", o_.ifname.c_str(), std::strerror(errno));
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", o_.ifname.c_str());
  if (ioctl(sock_, SIOCGIFHWADDR, &ifr) != 0)
    die(2, "cannot read the MAC address of %s: %s", o_.ifname.c_str(), std::strerror(errno));
  std::memcpy(own_.data(), ifr.ifr_hwaddr.sa_data, 6);
  if (ioctl(sock_, SIOCGIFMTU, &ifr) == 0 && ifr.ifr_mtu > 64) mtu_ = static_cast<size_t>(ifr.ifr_mtu);
}

void Daemon::setup_keys() {
  const int given = !o_.asu_cert.empty() + !o_.asu_key.empty() + !o_.ae_cert.empty() +
                    !o_.station_cert.empty();
  cert_ = given > 0;
  if (cert_ && (given != 4 || !o_.psk_file.empty() || !o_.psk_hex_file.empty()))
    die(2, "certificate mode needs all of --asu-cert, --asu-key, --ae-cert and --station-cert, "
           "and no pre-shared key");
  if (!cert_) {
    ByteVec psk = load_psk(o_);
    ae_ = std::make_unique<TestAe>(own_, o_.station, psk);
    OPENSSL_cleanse(psk.data(), psk.size());
    return;
  }
  AsuCredentials c;
  c.asu_cert = cert_of("ASU certificate", o_.asu_cert);
  c.asu_priv = key_of("ASU key", o_.asu_key);
  c.ae_cert = cert_of("AE certificate", o_.ae_cert);
  c.ae_priv = key_of("AE certificate", o_.ae_cert);
  // Only the certificate of the station's file is read: its private key,
  // if the file holds it, stays unused.
  c.user_cert = cert_of("station certificate", o_.station_cert);
  if (quorv::test::cert_public_key(c.ae_cert) != quorv::test::wapi_public_key(c.ae_priv))
    die(2, "%s: the private key does not belong to the certificate", o_.ae_cert.c_str());
  asu_ = std::make_unique<TestAsu>(c);
  // No pre-shared key: the BK comes from the certificate exchange.
  ae_ = std::make_unique<TestAe>(own_, o_.station, ByteVec(1, 0));
  ae_->set_ae_ie(quorv::test::expected_asue_ie(false));
  ae_->set_expected_sta_ie(quorv::test::expected_asue_ie(false));
}

// send - one WAI message; one that does not fit the link's MTU goes out in
// fragments (the station reassembles them).
void Daemon::send(const ByteVec& wai) {
  WaiHeader h;
  ByteVec body;
  if (quorv::test::parse_frame(wai, h, body))
    say("send: %s (%u), seq %u, %zu bytes", subtype_name(h.stype), h.stype, h.packets_sc, wai.size());
  if (wai.size() > mtu_) {
    const auto parts = quorv::test::fragment_frame(wai, mtu_ - quorv::test::kWaiHeaderLen);
    say("  in %zu fragments (MTU %zu)", parts.size(), mtu_);
    for (const ByteVec& part : parts) send_frame(part);
  } else {
    send_frame(wai);
  }
}

void Daemon::send_frame(const ByteVec& wai) {
  ByteVec frame(o_.station.begin(), o_.station.end());
  frame.insert(frame.end(), own_.begin(), own_.end());
  frame.push_back(kEthWai >> 8);
  frame.push_back(kEthWai & 0xff);
  frame.insert(frame.end(), wai.begin(), wai.end());
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(kEthWai);
  to.sll_ifindex = ifindex_;
  to.sll_halen = 6;
  std::memcpy(to.sll_addr, o_.station.data(), 6);
  if (sendto(sock_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    std::fprintf(stderr, "wapi-ae: send failed: %s\n", std::strerror(errno));
  if (pcap_.is_open()) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    pcap_.write_wai(o_.station, own_, wai, static_cast<uint64_t>(us));
  }
}

// resend - the same message in a new frame: the station drops frames whose
// packets_sc is below the last one it accepted.
void Daemon::resend(const ByteVec& wai) {
  WaiHeader h;
  ByteVec body;
  if (!quorv::test::parse_frame(wai, h, body)) return;
  send(ae_->build(h.stype, body));
}

void Daemon::set_stage(Stage s, std::vector<ByteVec> retransmit) {
  stage_ = s;
  retransmit_ = std::move(retransmit);
  tries_ = 0;
  next_retransmit_ = Clock::now() + std::chrono::milliseconds(o_.retransmit_ms);
}

void Daemon::align(int seq) {
  while (expect_ < seq) {
    ae_->lost_station_frame();
    ++expect_;
  }
}

void Daemon::report_keys(bool unicast) {
  if (unicast) {
    const int u = ae_->uskid();
    const ByteVec k = ae_->unicast_key(u);
    say("key negotiated: unicast, index %d, %zu bytes, sha256 %s", u, k.size(), fingerprint(k).c_str());
  }
  const ByteVec& m = ae_->msk();
  say("key negotiated: multicast, index %d, %zu bytes, sha256 %s", ae_->mskid(), m.size(),
      fingerprint(m).c_str());
}

void Daemon::next_cycle() {
  if (cycles_done_ < o_.cycles && o_.rekey_after > 0) {
    set_stage(Stage::kIdle, {});
    next_cycle_ = Clock::now() + std::chrono::seconds(o_.rekey_after);
    return;
  }
  set_stage(Stage::kDone, {});
  say("done");
  if (o_.once) stop_ = true;
}

void Daemon::on_station(const ByteVec& f) {
  WaiHeader h;
  ByteVec body;
  if (!quorv::test::parse_frame(f, h, body)) {
    say("recv: %zu bytes, shorter than a WAI header (ignored)", f.size());
    return;
  }
  say("recv: %s (%u), seq %u, %zu bytes", subtype_name(h.stype), h.stype, h.packets_sc, f.size());
  const int seq = h.packets_sc;
  if (seq <= expect_) {
    if (f == last_sta_) {
      // The station resent its frame: our answer was lost.
      say("  the station repeated its frame: answering again");
      for (const ByteVec& a : last_answer_) resend(a);
    } else {
      say("  older than the last station frame (ignored)");
    }
    return;
  }
  align(seq - 1);
  std::vector<ByteVec> answer;
  if (h.stype == 4 && cert_ && (stage_ == Stage::kAuth || stage_ == Stage::kUnicast)) {
    AccessRequest req;
    std::string why;
    if (!asu_->parse_request(f, req, &why)) {
      say("  ASU: request refused: %s", why.c_str());
      return;
    }
    align(seq);
    ResponseOptions ro;
    ro.zero_ae_sig = o_.zero_ae_signature;
    const ByteVec rsp = asu_->response_body(req, ro);
    // The identifier stays that of the activation (no asu_->accept()):
    // this AE does no BK rekeying, and a repeated activation must carry
    // the identifier the ASU checks.
    ae_->set_bk(asu_->bk());
    say("  ASU: station certificate and request signature verified; BK established, BKID %s",
        quorv::test::hex(ae_->bkid()).c_str());
    const ByteVec response = ae_->build(5, rsp);
    answer.push_back(response);
    first_request_ = ae_->unicast_request(false);
    answer.push_back(first_request_);
    // Resent in this order: the response, for a station still waiting for
    // it (one past it drops it without counting, unless it already answered
    // the request; then it only resends that answer); the activation, which
    // makes a station whose request this response does not answer ask
    // again; the request, which a station still in state 2 drops.
    set_stage(Stage::kUnicast, {response, activation_, first_request_});
  } else if (h.stype == 9 && (stage_ == Stage::kUnicast || stage_ == Stage::kRekey ||
                              stage_ == Stage::kMulticast)) {
    if (const std::string e = ae_->check_unicast_response(f); !e.empty()) {
      say("  not accepted: %s", e.c_str());
      return;
    }
    expect_ = seq;
    const ByteVec confirm = ae_->unicast_confirm();
    const ByteVec announce = ae_->multicast_announce(announced_);
    announced_ = true;
    answer = {confirm, announce};
    if (rekeying_) {
      // The station refuses a repeated rekeying request, so the
      // confirmation itself is resent; it has no rival challenge.
      set_stage(Stage::kMulticast, {confirm, announce});
    } else {
      // A repeated first request makes a station that lost the
      // confirmation answer again; one that has it drops the request.
      set_stage(Stage::kMulticast, {first_request_, announce});
    }
  } else if (h.stype == 12 && (stage_ == Stage::kMulticast || stage_ == Stage::kRenew)) {
    if (const std::string e = ae_->check_multicast_response(f); !e.empty()) {
      say("  not accepted: %s", e.c_str());
      return;
    }
    expect_ = seq;
    report_keys(stage_ == Stage::kMulticast);
    last_sta_ = f;
    last_answer_.clear();
    if (!completed_) {
      completed_ = true;
      say("association completed with %s", mac_text(o_.station).c_str());
      next_cycle();
    } else if (stage_ == Stage::kMulticast) {
      say("USK rekeying completed; MSK renewal");
      const ByteVec a = ae_->multicast_announce();
      send(a);
      set_stage(Stage::kRenew, {a});
    } else {
      say("MSK renewal completed");
      ++cycles_done_;
      next_cycle();
    }
    return;
  } else {
    say("  not expected now (ignored)");
    return;
  }
  last_sta_ = f;
  last_answer_ = answer;
  for (const ByteVec& a : answer) send(a);
}

void Daemon::on_frame(const uint8_t* p, size_t n) {
  if (n < kEthHeader) return;
  if (std::memcmp(p, own_.data(), 6) != 0) return;               // not for this AE
  if (std::memcmp(p + 6, o_.station.data(), 6) != 0) return;     // not our station
  if (p[12] != (kEthWai >> 8) || p[13] != (kEthWai & 0xff)) return;
  const ByteVec wai(p + kEthHeader, p + n);
  if (pcap_.is_open()) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    pcap_.write_wai(own_, o_.station, wai, static_cast<uint64_t>(us));
  }
  on_station(wai);
}

void Daemon::on_timer() {
  const auto now = Clock::now();
  if (stage_ == Stage::kIdle && now >= next_cycle_) {
    say("USK rekeying");
    rekeying_ = true;
    announced_ = false;
    const ByteVec r = ae_->unicast_request(true);
    send(r);
    set_stage(Stage::kRekey, {r});
    return;
  }
  if (retransmit_.empty() || now < next_retransmit_) return;
  if (++tries_ > o_.retries) {
    say("no answer from the station after %d retransmissions: giving up", o_.retries);
    exit_code_ = 1;
    stop_ = true;
    return;
  }
  say("retransmission %d", tries_);
  for (const ByteVec& f : retransmit_) resend(f);
  next_retransmit_ = now + std::chrono::milliseconds(o_.retransmit_ms);
}

int Daemon::run() {
  open_link();
  setup_keys();
  if (!o_.pcap.empty() && !pcap_.open(o_.pcap)) die(2, "cannot write %s", o_.pcap.c_str());

  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  sigprocmask(SIG_BLOCK, &sigs, nullptr);
  const int sigfd = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);
  if (sigfd < 0) die(2, "signalfd: %s", std::strerror(errno));

  say("wapi-ae on %s (%s), station %s, %s mode", o_.ifname.c_str(), mac_text(own_).c_str(),
      mac_text(o_.station).c_str(), cert_ ? "certificate" : "pre-shared key");
  say("AE IE %s", quorv::test::hex(ae_->ae_ie()).c_str());
  if (cert_) {
    activation_ = ae_->build(3, asu_->activation_body(0));
    send(activation_);
    set_stage(Stage::kAuth, {activation_});
  } else {
    first_request_ = ae_->unicast_request(false);
    send(first_request_);
    set_stage(Stage::kUnicast, {first_request_});
  }

  const auto give_up = Clock::now() + std::chrono::seconds(o_.timeout);
  std::vector<uint8_t> buf(65536);
  pollfd pfd[2] = {{sock_, POLLIN, 0}, {sigfd, POLLIN, 0}};
  while (!stop_) {
    auto wake = next_retransmit_;
    if (stage_ == Stage::kIdle) wake = next_cycle_;
    if (retransmit_.empty() && stage_ != Stage::kIdle) wake = Clock::now() + std::chrono::seconds(1);
    if (o_.timeout > 0 && give_up < wake) wake = give_up;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1;
    if (ms < 0) ms = 0;
    const int r = poll(pfd, 2, static_cast<int>(ms));
    if (r < 0 && errno != EINTR) die(1, "poll: %s", std::strerror(errno));
    if (r > 0 && (pfd[1].revents & POLLIN)) {
      signalfd_siginfo si;
      if (read(sigfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        say("signal %u: stopping", si.ssi_signo);
        break;
      }
    }
    if (r > 0 && (pfd[0].revents & POLLIN)) {
      for (;;) {
        sockaddr_ll from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(sock_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0) break;
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        on_frame(buf.data(), static_cast<size_t>(n));
        if (stop_) break;
      }
    }
    if (!stop_) on_timer();
    if (!stop_ && o_.timeout > 0 && Clock::now() >= give_up && stage_ != Stage::kDone) {
      say("timeout after %d s: the scenario did not complete", o_.timeout);
      exit_code_ = 1;
      break;
    }
  }
  pcap_.close();
  close(sigfd);
  close(sock_);
  return exit_code_;
}

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: wapi-ae -i IFACE --station MAC\n"
               "               (--psk-file FILE | --psk-hex-file FILE |\n"
               "                --asu-cert FILE --asu-key FILE --ae-cert FILE --station-cert FILE)\n"
               "               [--once] [--rekey-after SECONDS] [--cycles N] [--retransmit-ms MS]\n"
               "               [--retries N] [--timeout SECONDS] [--pcap FILE]\n"
               "               [--zero-ae-signature]\n"
               "       wapi-ae --version | --help\n"
               "A test AE (and ASU) on OpenSSL for a WAPI station on a real interface.\n"
               "  -i, --interface IFACE  the interface (WAI frames: EtherType 0x88B4)\n"
               "  --station MAC          the station's address\n"
               "  --psk-file FILE        pre-shared key: a passphrase (text)\n"
               "  --psk-hex-file FILE    pre-shared key: hexadecimal\n"
               "                         (or WAPI_PSK / WAPI_PSK_HEX in the environment)\n"
               "  --asu-cert FILE        certificate mode: the ASU certificate (PEM)\n"
               "  --asu-key FILE         the ASU's EC private key (PEM)\n"
               "  --ae-cert FILE         the AE certificate and its EC private key (PEM)\n"
               "  --station-cert FILE    the station's certificate (PEM; a key in it is unused)\n"
               "  --once                 exit 0 once everything asked for has completed\n"
               "  --rekey-after SECONDS  after the association: a USK rekeying, then an MSK\n"
               "                         renewal, this many seconds later (--cycles times;\n"
               "                         1 to 1000000)\n"
               "  --cycles N             rekeying cycles, 0 to 1000000 (default 1)\n"
               "  --retransmit-ms MS     retransmission interval, 10 to 1000000 (default 1000)\n"
               "  --retries N            retransmissions of one message, 0 to 1000000\n"
               "                         (default 30)\n"
               "  --timeout SECONDS      exit 1 when not done by then (1 to 1000000)\n"
               "  --pcap FILE            write the WAI frames of both directions\n"
               "  --zero-ae-signature    certificate mode: the AE's signature in the access\n"
               "                         authentication response is all zeros (the station\n"
               "                         must refuse it)\n"
               "  --version              print the version and exit\n"
               "Keys are printed as SHA-256 fingerprints once the station has proven it holds\n"
               "them (its multicast key response verifies under them).\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(2, "%s needs a value", a.c_str());
      return argv[++i];
    };
    auto number = [&](int min) {
      const std::string v = value();
      return static_cast<int>(quorv::tools::number_option("wapi-ae", a, v.c_str(), min, 1000000));
    };
    if (quorv::tools::is_version("wapi-ae", a)) return 0;
    if (a == "-i" || a == "--interface") {
      o.ifname = value();
    } else if (a == "--station") {
      const std::string v = value();
      const auto mac = quorv::tools::mac_address(v);
      if (!mac) die(2, "--station: not a MAC address (xx:xx:xx:xx:xx:xx): '%s'", v.c_str());
      o.station = *mac;
      o.station_given = true;
    } else if (a == "--psk-file") {
      o.psk_file = value();
    } else if (a == "--psk-hex-file") {
      o.psk_hex_file = value();
    } else if (a == "--asu-cert") {
      o.asu_cert = value();
    } else if (a == "--asu-key") {
      o.asu_key = value();
    } else if (a == "--ae-cert") {
      o.ae_cert = value();
    } else if (a == "--station-cert") {
      o.station_cert = value();
    } else if (a == "--pcap") {
      o.pcap = value();
    } else if (a == "--once") {
      o.once = true;
    } else if (a == "--zero-ae-signature") {
      o.zero_ae_signature = true;
    } else if (a == "--rekey-after") {
      o.rekey_after = number(1);
    } else if (a == "--cycles") {
      o.cycles = number(0);
    } else if (a == "--retransmit-ms") {
      o.retransmit_ms = number(10);
    } else if (a == "--retries") {
      o.retries = number(0);
    } else if (a == "--timeout") {
      o.timeout = number(1);
    } else if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    } else if (a == "--psk" || a == "--passphrase") {
      die(2, "%s: keys are not taken from the command line, where other users can read them; "
             "use --psk-file FILE or WAPI_PSK in the environment", a.c_str());
    } else {
      usage(stderr);
      die(2, "unknown option %s", a.c_str());
    }
  }
  if (o.ifname.empty() || !o.station_given) {
    usage(stderr);
    die(2, "-i IFACE and --station MAC are needed");
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Daemon d(o);
  return d.run();
}
