// The failures of the shell. Each has a text form: the text that the failure gives of itself,
// which the run log and the message bars show.
//
// - ShellStateError: a failure raised with a message meant for the operator; its text form is
//   "Bad state: " followed by the message.
// - ScriptTimeoutError: a child process ran past its time-out (an error kind of its own, told
//   apart by its type, never by its text).
// - ProcessStartError: a program could not be started.
// - HttpError: the HTTP client's own failure: no connection, a time-out, a refused status; it
//   carries an optional description and, when a reply came, its status and body.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace orvella::desktop {

class ShellError : public std::exception {
 public:
  explicit ShellError(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}
  const char* what() const noexcept override { return utf8_.c_str(); }
  // The text form.
  const QString& text() const { return text_; }

 private:
  QString text_;
  std::string utf8_;
};

class ShellStateError : public ShellError {
 public:
  explicit ShellStateError(const QString& message)
      : ShellError(QStringLiteral("Bad state: ") + message), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

class ScriptTimeoutError : public ShellError {
 public:
  ScriptTimeoutError(const QString& message, std::chrono::milliseconds duration)
      : ShellError(message), duration_(duration) {}
  std::chrono::milliseconds duration() const { return duration_; }

 private:
  std::chrono::milliseconds duration_;
};

class ProcessStartError : public ShellError {
 public:
  using ShellError::ShellError;
};

class HttpError : public ShellError {
 public:
  HttpError(std::optional<QString> description, std::optional<int> status, QByteArray body)
      : ShellError(FormText(description, status)),
        description_(std::move(description)),
        status_(status),
        body_(std::move(body)) {}
  const std::optional<QString>& description() const { return description_; }
  const std::optional<int>& status() const { return status_; }
  const QByteArray& body() const { return body_; }

 private:
  static QString FormText(const std::optional<QString>& d, const std::optional<int>& status) {
    if (d && !d->isEmpty()) return *d;
    if (status) return QStringLiteral("HTTP status %1").arg(*status);
    return QStringLiteral("HTTP request failed");
  }
  std::optional<QString> description_;
  std::optional<int> status_;
  QByteArray body_;
};

// The text form of any failure: a ShellError's own text, else what() of a standard exception.
inline QString ErrorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const ShellError& s) {
    return s.text();
  } catch (const std::exception& s) {
    return QString::fromUtf8(s.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// The message of a failure without its first "Bad state: " (how the dialogs show it).
inline QString WithoutBadState(const QString& text) {
  QString s = text;
  const int at = s.indexOf(QStringLiteral("Bad state: "));
  if (at >= 0) s.remove(at, 11);
  return s;
}

}  // namespace orvella::desktop
