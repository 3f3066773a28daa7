/*
 * Moves one object at a time between the object store and a caller's transfer function, which sees
 * just a sink or a source. Downloads are written to a scratch file first and stored once complete,
 * so a broken download does not reach the bucket. Uploads run the store's read on a second thread,
 * which passes bytes through a socket pair to the caller's thread. Most of the care goes into
 * ending that pair of threads in the right order and choosing which of two errors to report.
 */
#include "internal/services/sync/nodesync/transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/crypto/crypto.h"
#include "platform/s3/s3.h"

namespace orvella::nodesync {
namespace {

// A scratch file removed with its holder.
class TempFile {
 public:
  TempFile()
      : path_((std::filesystem::temp_directory_path() / ("orvella-sync-" + crypto::RandomHex(12)))
                  .string()) {}
  ~TempFile() {
    std::error_code ec;
    // The error code overload keeps the destructor from throwing, also when the file was never
    // created.
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A connected pair of local sockets; both ends closed with the holder.
class SocketPair {
 public:
  SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
      throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    }
  }
  ~SocketPair() {
    CloseWriter();
    CloseReader();
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  // The -1 marks a closed end, so the destructor can call this again after the reader thread has
  // closed it.
  void CloseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Shuts the reading side so that a writer blocked on a full buffer fails at once.
  void ShutdownReader() {
    if (fds_[0] >= 0) ::shutdown(fds_[0], SHUT_RDWR);
  }
  void CloseReader() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace

syncclient::Download DownloadIntoStore(
    const s3::Client& minio, const std::string& bucket, const std::string& key,
    const std::function<syncclient::Download(const syncclient::Sink&)>& download) {
  TempFile tmp;
  std::ofstream out(tmp.path(), std::ios::binary | std::ios::trunc);
  const syncclient::Download d = download([&](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // Returning false tells the download to stop once a write has failed. The stream keeps its
    // failed state, so the check after close still sees it.
    return static_cast<bool>(out);
  });
  // Closing flushes the buffered bytes, so a full disk may show up only here. It must come before
  // the check and before the store reads the file by its path.
  out.close();
  if (!out) throw std::runtime_error("write scratch file failed");
  s3::PutOptions put;
  put.content_type = d.content_type;
  minio.FPutObject(bucket, key, tmp.path(), put, s3::After(kStoreCallTimeout));
  return d;
}

void UploadFromStore(const s3::Client& minio, const std::string& bucket, const std::string& key,
                     const std::function<void(const syncclient::Source&)>& upload) {
  SocketPair pipe;
  std::exception_ptr read_error;
  bool consumer_gone = false;  // the read stopped because the upload stopped taking bytes
  std::thread reader([&] {
    try {
      minio.GetObjectTo(
          bucket, key,
          [&](std::string_view chunk) {
            while (!chunk.empty()) {
              // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
              // would end the process. A send may take part of a chunk: of 65536 bytes with 20000
              // taken, the loop sends the remaining 45536.
              const ssize_t n = ::send(pipe.writer(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
              if (n < 0) {
                if (errno == EINTR) continue;
                consumer_gone = true;
                return false;
              }
              chunk.remove_prefix(static_cast<size_t>(n));
            }
            return true;
          },
          {}, s3::After(kStoreCallTimeout));
    } catch (...) {
      read_error = std::current_exception();
    }
    // Runs after a failed read too. Without it the upload would wait in recv for bytes that do not
    // come; with it recv returns 0, the end of the source.
    pipe.CloseWriter();
  });
  std::exception_ptr upload_error;
  try {
    upload([&](char* buf, size_t cap) -> size_t {
      while (true) {
        const ssize_t n = ::recv(pipe.reader(), buf, cap, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw std::runtime_error("read stored object failed");
      }
    });
  } catch (...) {
    upload_error = std::current_exception();
  }
  // Must come before the join: if the upload stopped early, the reader may be blocked on a full
  // buffer and would never finish.
  pipe.ShutdownReader();
  reader.join();
  // The read error goes first, because a cut-off source often makes the upload fail as well. It is
  // dropped when the upload stopped taking bytes, since then the read ended as a consequence.
  if (read_error && !consumer_gone) std::rethrow_exception(read_error);
  if (upload_error) std::rethrow_exception(upload_error);
}

}  // namespace orvella::nodesync
