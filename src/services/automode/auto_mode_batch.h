#pragma once

#include "models/job_account.h"
#include "services/automode/auto_mode_provider.h"

#include <functional>
#include <memory>
#include <optional>

namespace orv {

class ApiService;

// One whole configuration, taken when a batch, a regeneration or the following of a stored job
// starts: every request of it goes out on the same account with the same choices, whatever the
// settings say meanwhile.
struct AutoModeProvider::ShotSettings {
    std::shared_ptr<ApiService> api;
    QString imageModel;
    QString videoModel;
    QString videoSize;
    int videoSeconds = 0;
    // Where the video jobs are followed, stored with each of them; the hold keeps the key in the
    // secret store until the shots name it.
    JobAccount videoAccount;
    std::shared_ptr<const QString> keyHold;
};

// What sets the image kind of shot job apart from the video kind in a batch or a regeneration.
struct AutoModeProvider::ShotKind {
    // The kind of the shots' job tokens.
    QString token;
    // This kind's generating flag and progress among a shot's fields.
    Keep<bool> SceneModel::Changes::*generating = nullptr;
    Keep<double> SceneModel::Changes::*progress = nullptr;
    // A shot whose turn is set up while the stop flag is up goes idle without queueing for a slot.
    bool idleWhenStoppedAtSetup = false;
    // A shot that failed without a message still counts as failed.
    bool countSilentFailures = false;
    // Its requests create jobs that are followed on their account: the video key is kept first.
    bool keepsVideoKey = false;
    // The error text of a shot a stop leaves idle; none keeps the text it had.
    std::optional<QString> stoppedNote;
    // Console lines: a shot that got no slot ("%1" its number) and one whose turn threw ("%1" the
    // project, "%2" the shot's number); then the head of a batch's failure.
    QString slotFailedLog;
    QString turnFailedLog;
    QString partialFailure;
    // The request's inputs, read when the shot's turn is set up.
    std::function<ShotRequest(const AutoModeProject &project, const SceneModel &scene)> prepare;
    // The request: it updates the shot itself and gives the shot's address on success.
    std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<const ShotSettings> settings, ProjectPtr project,
                                                      ShotRequest request, int position, quint64 token)>
        request;

    Field<QString> stoppedText() const { return stoppedNote ? Field<QString>(*stoppedNote) : Field<QString>(); }

    // `rest` with this kind's generating flag and progress set as given.
    SceneModel::Changes changes(Keep<bool> generating, Keep<double> progress, SceneModel::Changes rest) const
    {
        rest.*this->generating = generating;
        rest.*this->progress = progress;
        return rest;
    }
};

} // namespace orv
