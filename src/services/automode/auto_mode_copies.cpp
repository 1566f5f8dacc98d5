#include "services/automode/auto_mode_provider.h"

#include "platform/async.h"
#include "platform/store_work.h"
#include "services/base/http_client.h"

#include <QFile>

namespace orv {

AutoModeProvider::LocalCopy AutoModeProvider::shotCopy(int position, bool clip, QString url)
{
    LocalCopy copy;
    copy.save = [this, clip](QString from) { return clip ? saveVideoToLocal(from) : saveImageToLocalSafe(from); };
    // The copy belongs to the shot while the shot still holds that very result: a regeneration or
    // a new shot list at that place is another record.
    copy.store = [position, clip, url](AutoModeProject &project, const std::optional<QString> &path) {
        if (position < 0 || position >= project.scenes.size())
            return false;
        const SceneModel &shot = project.scenes[position];
        if ((clip ? shot.videoUrl : shot.imageUrl) != url)
            return false;
        SceneModel::Changes landed;
        if (clip) {
            landed.localVideoPath = path;
            landed.localVideoPending = false;
        } else {
            landed.localImagePath = path;
            landed.localImagePending = false;
        }
        project.scenes[position] = shot.copyWith(landed);
        return true;
    };
    return copy;
}

AutoModeProvider::LocalCopy AutoModeProvider::characterCopy(int position, QString name, QString url)
{
    LocalCopy copy;
    copy.save = [this, name](QString from) { return saveCharacterImageToLocal(from, name); };
    copy.store = [position, name, url](AutoModeProject &project, const std::optional<QString> &path) {
        if (position < 0 || position >= project.characters.size())
            return false;
        const CharacterModel &c = project.characters[position];
        if (c.name != name || c.imageUrl != url)
            return false;
        project.characters[position] = c.copyWith({.localImagePath = path, .localImagePending = false});
        return true;
    };
    return copy;
}

QCoro::Task<> AutoModeProvider::makeLocalCopy(ProjectPtr project, QString url, LocalCopy copy)
{
    if (!isLive(project))
        co_return;
    const QPointer self(this);
    // The quit waits for the copy within its limit; past it the mark stays for the next run.
    const PendingStoreWork copying(this);
    const std::optional<QString> path = co_await copy.save(url);
    ORV_GUARD(self);
    // Cut off by the quit, which closed the transport: the mark stays for the next run.
    if (!path && m_http.isClosed())
        co_return;
    if (!isLive(project) || !copy.store(*project, path)) {
        // Its record went while it was made: nothing may keep a file nobody refers to. A local
        // address handed back as it is was not made here.
        if (path && *path != url)
            QFile::remove(*path);
        co_return;
    }
    markDirty(project->id());
    safeNotifyListeners();
}

void AutoModeProvider::resumeLocalCopies(const ProjectPtr &project)
{
    // A mark without an address has nothing to copy: it ends with the next save.
    const auto resume = [&](const std::optional<QString> &url, LocalCopy copy, const std::function<void()> &drop) {
        if (url && !url->isEmpty())
            startDetached(makeLocalCopy(project, *url, std::move(copy)));
        else
            drop();
    };
    for (int i = 0; i < project->scenes.size(); ++i) {
        const SceneModel s = project->scenes[i];
        if (s.localImagePending)
            resume(s.imageUrl, shotCopy(i, false, s.imageUrl.value_or(QString())),
                   [&] { updateScene(project, i, {.localImagePending = false}); });
        if (s.localVideoPending)
            resume(s.videoUrl, shotCopy(i, true, s.videoUrl.value_or(QString())),
                   [&] { updateScene(project, i, {.localVideoPending = false}); });
    }
    for (int i = 0; i < project->characters.size(); ++i) {
        const CharacterModel c = project->characters[i];
        if (c.localImagePending)
            resume(c.imageUrl, characterCopy(i, c.name, c.imageUrl.value_or(QString())),
                   [&] { project->characters[i] = c.copyWith({.localImagePending = false}); });
    }
}

} // namespace orv
