// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup_sound.h"

#include <QFileInfo>
#include <QObject>

#ifdef TAVIK_HAVE_MULTIMEDIA
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#endif

namespace tavik {

QObject* PlayStartupSound(const QString& file, QObject* owner) {
  // A missing file creates no player at all.
  if (!QFileInfo(file).isFile()) return nullptr;
#ifdef TAVIK_HAVE_MULTIMEDIA
  auto* player = new QMediaPlayer(owner);
  auto* output = new QAudioOutput(player);
  output->setVolume(0.8f);
  player->setAudioOutput(output);
  // Once played (or failed) the player is no longer needed.
  QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [player](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) player->deleteLater();
  });
  QObject::connect(player, &QMediaPlayer::errorOccurred, player, [player] { player->deleteLater(); });
  // A relative name is resolved against the folder current at this moment.
  player->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  player->play();
  return player;
#else
  (void)owner;
  return nullptr;
#endif
}

}  // namespace tavik
