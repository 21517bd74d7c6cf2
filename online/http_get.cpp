// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/http_get.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <clocale>
#include <cstdlib>

namespace tavik::online {

namespace {

// Rounds up to whole seconds: 1500 ms gives "2 s" and 15000 ms gives "15 s".
std::string Seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

}  // namespace

HttpReply HttpGet(const HttpRequest& request) {
  HttpReply reply;
  // Qt networking needs an application object; without one the call fails with a message instead.
  if (!QCoreApplication::instance()) {
    reply.error = "no network access in this process (no application object)";
    return reply;
  }
  const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // StrictMode parsing plus this check refuse anything but an absolute http or https address with
  // a host.
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    reply.error = "'" + request.url + "' is not an http or https address";
    return reply;
  }

  // A manager for each call, living on the calling thread, so any thread can make requests on its
  // own.
  QNetworkAccessManager manager;
  QNetworkRequest req(url);
  // Redirects are followed, at most five of them, but never from https to http.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setMaximumRedirectsAllowed(5);
  if (!request.userAgent.empty()) {
    req.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(request.userAgent));
  }
  for (const auto& [name, value] : request.headers) {
    req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }

  QEventLoop loop;
  QNetworkReply* r = manager.get(req);
  bool timedOut = false;
  bool tooLong = false;
  // One timer covers the whole exchange, redirects included; when it fires it aborts the reply,
  // which then finishes and ends the loop.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    r->abort();
  });
  // Aborts as soon as more than maxBytes have arrived instead of buffering the rest; the flag
  // keeps abort from running twice.
  QObject::connect(r, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
    if (static_cast<std::size_t>(received) > request.maxBytes && !tooLong) {
      tooLong = true;
      r->abort();
    }
  });
  QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(request.timeoutMs);
  // When the reply has already finished, its finished signal has passed, and exec would wait for a
  // quit that never comes.
  if (!r->isFinished()) loop.exec();
  timer.stop();

  reply.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  reply.contentType = r->header(QNetworkRequest::ContentTypeHeader).toString().toStdString();
  if (!tooLong) {
    const QByteArray bytes = r->readAll();
    // A second size check for bytes that arrived without a progress report crossing the limit.
    if (static_cast<std::size_t>(bytes.size()) > request.maxBytes) {
      tooLong = true;
    } else {
      reply.body.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
  }
  const QNetworkReply::NetworkError err = r->error();
  const std::string host = url.host().toStdString();
  // Timeout and size are tested first because both abort the reply, and its error would otherwise
  // read like a network failure.
  if (timedOut) {
    reply.error = host + " did not answer within " + Seconds(request.timeoutMs);
  } else if (tooLong) {
    reply.body.clear();
    reply.error = host + " sent more than " + std::to_string(request.maxBytes) + " bytes";
  } else if (reply.status >= 200 && reply.status < 300 && err == QNetworkReply::NoError) {
    reply.ok = true;
  } else if (reply.status != 0) {
    reply.error = host + " answered " + std::to_string(reply.status) + " " +
                  r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
  } else {
    reply.error = "cannot reach " + host + ": " + r->errorString().toStdString();
  }
  // The reply belongs to the caller and is deleted before the manager goes out of scope.
  delete r;
  return reply;
}

std::string ServiceBase(const char* envName, const std::string& fallback) {
  const char* v = envName ? std::getenv(envName) : nullptr;
  return (v && *v) ? std::string(v) : fallback;
}

namespace {
// QCoreApplication keeps references to argc and argv, so they live in static storage for the whole
// process.
int g_argc = 1;
char g_arg0[] = "tavik-rip";
char* g_argv[] = {g_arg0, nullptr};
}  // namespace

ScopedCoreApplication::ScopedCoreApplication() {
  if (QCoreApplication::instance()) return;
  app_ = std::make_unique<QCoreApplication>(g_argc, g_argv);
  // Set after the application object exists, because Qt sets the locale from the environment when
  // that object is made.
  std::setlocale(LC_NUMERIC, "C");
}

ScopedCoreApplication::~ScopedCoreApplication() = default;

}  // namespace tavik::online
