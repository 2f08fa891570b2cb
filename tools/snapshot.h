#pragma once

#include <QImage>
#include <string>

#include "race_job.h"

namespace skitterun {

// The board image after `outcome`'s race, as the window shows it once that race is over: the race
// is played again on the window's painters with the answers its brains gave (`job.keepAnswers`),
// so no brain runs. Needs a QGuiApplication for the lounge's caption.
QImage SnapshotImage(const TRaceJob& job, const TRaceOutcome& outcome);

// Writes that image as PNG, creating an offscreen QGuiApplication when there is none. Raises
// TFileError.
void WriteSnapshot(const TRaceJob& job, const TRaceOutcome& outcome, const std::string& path);

}  // namespace skitterun
