/*
 * A button that shows a material's picture, or a plain image glyph when there is no path. Both are
 * children laid over the whole button and exactly one is visible after setMaterial, which also
 * enables the button only when there is a picture to open.
 */
#include "views/spaces/material_image.h"

#include "views/kit/icons.h"
#include "views/kit/image_view.h"
#include "views/kit/pressable.h"
#include "views/kit/theme_styler.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace orv {

MaterialImage::MaterialImage(const PictureSource &pictures, QWidget *parent)
    : QAbstractButton(parent), m_view(new ImageView(pictures, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); // a button's would be fixed
    ImageOptions options;
    options.fit = ImageFit::contain;
    options.errorBuilder = [] { return glyphLabel(Glyph::brokenImage, QColor(255, 255, 255, 90), 36); };
    m_view->setOptions(std::move(options));
    // The view covers the button, so without this the mouse would reach the view instead and the
    // button would not be clicked.
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_none = glyphLabel(Glyph::image, QColor(255, 255, 255, 90), 36);
    m_none->setParent(this);
    m_none->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleDescription(u"查看图片"_s);
    // A button of its own for the keyboard and screen readers, pressed as by a click.
    ui::Pressable::install(this, 10)->onPress = [this] {
        if (isEnabled())
            click();
    };
    ui::repaintOnThemeChange(this);
}

void MaterialImage::setMaterial(const std::optional<QString> &path, const QString &name)
{
    // Compared with the accessible name because the text differs from the name: "A&B" is stored as
    // "A&&B" there.
    if (accessibleName() != name) {
        // Not painted (the card's label shows it); doubled "&" makes no shortcut of it.
        setText(QString(name).replace(u'&', u"&&"_s));
        setAccessibleName(name);
    }
    const QString p = path.value_or(QString());
    // m_path starts empty, so without m_set a first call with no path would return here, before
    // the glyph is shown and the button disabled. A missing path and an empty one count as the
    // same.
    if (p == m_path && m_set)
        return;
    m_set = true;
    m_path = p;
    m_none->setVisible(p.isEmpty());
    m_view->setVisible(!p.isEmpty());
    // Without a picture there is nothing to view.
    setEnabled(!p.isEmpty());
    setCursor(p.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (!p.isEmpty())
        m_view->setLocalFile(p);
}

void MaterialImage::resizeEvent(QResizeEvent *)
{
    m_view->setGeometry(rect());
    m_none->setGeometry(rect());
}

void MaterialImage::paintEvent(QPaintEvent *)
{
    // The colours are read at each paint, so a repaint is enough to follow a theme change. The
    // gradient stays visible beside a picture of another shape, which is fitted whole, not
    // cropped.
    const AnimeColorScheme s = ui::themeColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, withAlphaF(s.secondary, 0.3));
    g.setColorAt(1, withAlphaF(s.primary, 0.2));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(shape, g);
}

} // namespace orv
