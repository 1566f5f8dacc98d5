#pragma once

#include "models/material_record.h"
#include "views/kit/glass_card.h"

#include <functional>

class QToolButton;

namespace orv {

class BusyButton;
class MaterialImage;
class PictureSource;
class PlainLabel;
class UploadedBadge;

// One material in a grid: its picture, delete, the uploaded badge, its name with a copy button
// and the upload button in its three states.
class MaterialCard : public GlassCard {
public:
    explicit MaterialCard(const PictureSource &pictures);

    // The material shown, by its identity in the library.
    void setMaterial(quint64 uid, const MaterialRecord &record, bool uploading);
    quint64 uid() const { return m_uid; }

    std::function<void()> onDelete;
    std::function<void()> onCopy;
    std::function<void()> onUpload;
    std::function<void()> onView;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {150, heightForWidth(150)}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    quint64 m_uid = 0;
    QWidget *m_body;
    MaterialImage *m_image;
    QToolButton *m_delete;
    UploadedBadge *m_badge;
    PlainLabel *m_name;
    QToolButton *m_copy;
    BusyButton *m_upload;
    enum class UploadLook { unset, ready, uploading, done } m_look = UploadLook::unset;
};

} // namespace orv
