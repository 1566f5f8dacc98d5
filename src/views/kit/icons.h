#pragma once

#include "models/sidebar_menu.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QLabel;
class QWidget;

namespace orv {

// Line glyphs drawn with the painter, so no icon font has to be installed.
enum class Glyph {
    brokenImage,
    imageNotSupported,
    close,
    copy,
    sparkles,
    rocket,
    update,
    warning,
    palette,
    film,
    photos,
    log,
    back,
    forward,
    book,
    check,
    checkCircle,
    error,
    refresh,
    play,
    playCircle,
    folderOpen,
    videoCamera,
    videoCollection,
    image,
    person,
    personAdd,
    group,
    storyboard,
    send,
    plus,
    plusCircle,
    edit,
    deleteBin,
    broom,
    textSnippet,
    document,
    api,
    brain,
    camera,
    eye,
    eyeOff,
    save,
    landscape,
    box,
    search,
    building,
    note,
    chatBubble,
    tune,
    tag,
    upload,
    addPhoto,
    info,
    timer,
    hd,
    aspectRatio,
    cloudDone,
    cloudUpload,
    minus,
    touch,
    circle,
    terminal,
    brush,
    home,
    settings, // stays last: glyphCount follows it
};
inline constexpr int glyphCount = int(Glyph::settings) + 1;

QPixmap glyphPixmap(Glyph glyph, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon glyphIcon(Glyph glyph, const QColor &color, int size);
// A centred label showing a glyph, drawn for the screen `ref` is on.
QLabel *glyphLabel(Glyph glyph, const QColor &color, int size, const QWidget *ref = nullptr);
Glyph glyphFor(SidebarGlyph glyph);

} // namespace orv
