#pragma once

#include "services/workspace/workspace_state.h"

#include <QAbstractButton>
#include <QFrame>

#include <memory>
#include <string>

class QMenu;
class QPlainTextEdit;
class QStackedLayout;
class QToolButton;

namespace orv {

namespace ui {
class Pressable;
}

class AccentButton;
class ImageView;
class PictureSource;
class LinkButton;
class PlainLabel;
class Tag;

// The registration code of a character as a chip: a tag glyph, "@" and the code, a copy glyph.
class CodeChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit CodeChip(QWidget *parent = nullptr);
    void setCode(const QString &code);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A character's picture: the image under its name, or "暂无图片"; a right click on an image
// offers "上传角色图片", as do Enter, Space, the menu key and Shift+F10 on a shown one. "暂无图片"
// offers nothing, so it is no control then: no Tab stop, read as a picture rather than a button.
class CharacterPicture : public QWidget {
    Q_OBJECT
public:
    explicit CharacterPicture(const PictureSource &pictures, QWidget *parent = nullptr);
    // The reference as its record holds it (sharing the record): a data URI of megabytes is never
    // converted here, and an unchanged one is not read again.
    void setPicture(std::shared_ptr<const std::string> reference, const QString &name);
    bool hasPicture() const { return m_reference && !m_reference->empty(); }
    ImageView *imageView() const { return m_image; }
    QMenu *openMenu(const QPoint &globalPos);
    // Off while the character is registered: its code is made from the picture shown.
    void setUploadEnabled(bool enabled) { m_uploadEnabled = enabled; }

Q_SIGNALS:
    void uploadRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Its name and keyboard road follow whether it shows a picture.
    void showAs(const QString &name);

    QStackedLayout *m_pages;
    ImageView *m_image;
    QWidget *m_empty;
    Tag *m_name;
    std::shared_ptr<const std::string> m_reference;
    ui::Pressable *m_pressable;
    bool m_uploadEnabled = true;
};

// What runs for a character: its picture drawn or being chosen, its registration. A picture and a
// registration never overlap, so each one's button is off while the other runs.
struct CharacterWork {
    bool drawing = false;
    bool choosing = false;
    bool registering = false;
};

// One character of the workspace: name, chips, its image prompt (stored as it is typed), the image
// and the buttons that draw, register and delete it. Kept by the record's identity: an editor
// being typed in is never written, whatever else changes.
class WorkspaceCharacterCard : public QFrame {
    Q_OBJECT
public:
    explicit WorkspaceCharacterCard(const PictureSource &pictures, QWidget *parent = nullptr);

    void setRecord(const WorkspaceRecord &record, CharacterWork work);
    RecordId id() const { return m_id; }
    QPlainTextEdit *promptEditor() const { return m_prompt; }
    CharacterPicture *picture() const { return m_picture; }
    AccentButton *imageButton() const { return m_generate; }
    AccentButton *createButton() const { return m_create; }
    CodeChip *codeChip() const { return m_code; }
    QToolButton *deleteButton() const { return m_delete; }

Q_SIGNALS:
    void promptEdited(orv::RecordId id, const QString &text);
    void generateImageRequested(orv::RecordId id);
    void uploadImageRequested(orv::RecordId id);
    void createRequested(orv::RecordId id);
    void deleteRequested(orv::RecordId id);
    void codeCopyRequested(orv::RecordId id);

private:
    RecordId m_id;
    std::shared_ptr<const Json> m_shown;
    PlainLabel *m_name;
    Tag *m_category;
    QToolButton *m_delete;
    QPlainTextEdit *m_prompt;
    AccentButton *m_generate;
    CharacterPicture *m_picture;
    CodeChip *m_code;
    AccentButton *m_create;
};

} // namespace orv
