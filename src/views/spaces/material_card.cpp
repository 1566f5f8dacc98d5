/*
 * Builds one material's card and keeps it in step with its record. The constructor makes the
 * widgets once and ties their clicks to the owner's callbacks; setMaterial may then be called
 * again and again, and rewrites the upload button only when its look changes. The card does no
 * deleting, copying or uploading itself.
 */
#include "views/spaces/material_card.h"

#include "views/kit/busy_button.h"
#include "views/kit/icons.h"
#include "views/kit/plain_label.h"
#include "views/kit/style_roles.h"
#include "views/spaces/material_image.h"
#include "views/spaces/space_parts.h"
#include "views/spaces/uploaded_badge.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

MaterialCard::MaterialCard(const PictureSource &pictures) : GlassCard(nullptr, 12)
{
    setObjectName(u"materialCard"_s);
    setOpaque(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The content sits in a box of its own: a layout on the card itself would answer for the
    // card's height instead of its width-to-height rule.
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    m_image = new MaterialImage(pictures, m_body);
    m_image->setObjectName(u"materialImage"_s);
    // The callback is looked up at click time, so the owner may set or replace it after
    // construction; an empty one makes the click do nothing. The other buttons work the same way.
    connect(m_image, &QAbstractButton::clicked, this, [this] {
        if (onView)
            onView();
    });
    column->addWidget(m_image, 1);
    // A child of the card, not of m_body, and made after it, so it stacks above the picture
    // without taking room in the column.
    m_delete = spaceparts::cornerButton(Glyph::close, u"删除素材"_s, "deleteMaterial", this);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (onDelete)
            onDelete();
    });
    m_badge = new UploadedBadge(m_image);
    m_badge->move(6, 6);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(2);
    m_name = new PlainLabel;
    m_name->setObjectName(u"materialName"_s);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With an ignored width a long name cannot widen the card; the label takes what the copy
    // button leaves.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(m_name, 1);
    m_copy = new QToolButton;
    m_copy->setObjectName(u"copyMaterialName"_s);
    m_copy->setToolTip(u"复制名称"_s);
    m_copy->setAccessibleName(u"复制名称"_s);
    m_copy->setIcon(glyphIcon(Glyph::copy, QColor(255, 255, 255, 160), 14));
    m_copy->setIconSize(QSize(14, 14));
    m_copy->setCursor(Qt::PointingHandCursor);
    ui::setRole(m_copy, "iconButton"_L1);
    connect(m_copy, &QToolButton::clicked, this, [this] {
        if (onCopy)
            onCopy();
    });
    nameRow->addWidget(m_copy);
    column->addLayout(nameRow);

    m_upload = new BusyButton(u"上传"_s);
    m_upload->setObjectName(u"uploadMaterial"_s);
    m_upload->setFixedHeight(30);
    connect(m_upload, &QPushButton::clicked, this, [this] {
        if (onUpload)
            onUpload();
    });
    column->addWidget(m_upload);
}

void MaterialCard::setMaterial(quint64 uid, const MaterialRecord &record, bool uploading)
{
    m_uid = uid;
    const QString name = materialName(record);
    m_image->setMaterial(textMember(record, "path"), name);
    if (m_name->text() != name)
        m_name->setText(name);
    const bool registered = isRegisteredMaterial(record);
    m_badge->setVisible(registered);
    // A running upload wins over a registered record. The result is never unset, the value m_look
    // starts with, so the first call always gets past the comparison below and dresses the button.
    const UploadLook look = uploading ? UploadLook::uploading : registered ? UploadLook::done : UploadLook::ready;
    if (look == m_look)
        return;
    m_look = look;
    // The spinner stands where the icon is.
    m_upload->setBusy(look == UploadLook::uploading, u"上传中..."_s);
    m_upload->setIcon(look == UploadLook::uploading
                          ? QIcon()
                          : glyphIcon(registered ? Glyph::check : Glyph::cloudUpload, Qt::white, 16));
    // During an upload the text and the enabled state are left to setBusy. Afterwards both are
    // written here, after setBusy(false), and a registered material's button is disabled, so it
    // cannot be clicked to upload again.
    if (look != UploadLook::uploading) {
        m_upload->setText(registered ? u"已上传"_s : u"上传"_s);
        m_upload->setEnabled(!registered);
    }
}

int MaterialCard::heightForWidth(int width) const
{
    // The height comes from the width alone, so a long name or a tall picture does not change it
    // and cards of equal width are equally high.
    return spaceparts::tileHeightFor(width);
}

void MaterialCard::resizeEvent(QResizeEvent *event)
{
    GlassCard::resizeEvent(event);
    // m_body is in no layout of the card, so it gets its size here; its own column then places the
    // content.
    m_body->setGeometry(rect());
    spaceparts::placeTopRight(m_delete);
}

} // namespace orv
