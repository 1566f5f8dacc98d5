#pragma once

#include "models/prompt_template.h"

#include <QFrame>

class QToolButton;

namespace orv {

class PlainLabel;
class TintedText;

// One stored template in the prompt template page: name, creation date, edit and delete
// buttons, and the first lines of its content.
class TemplateCard : public QFrame {
    Q_OBJECT
public:
    explicit TemplateCard(QWidget *parent = nullptr);

    void setTemplate(const PromptTemplate &promptTemplate);
    const PromptTemplate &promptTemplate() const { return m_template; }

Q_SIGNALS:
    void editRequested(const orv::PromptTemplate &promptTemplate);
    void deleteRequested(const orv::PromptTemplate &promptTemplate);

private:
    PromptTemplate m_template;
    PlainLabel *m_name;
    PlainLabel *m_created;
    TintedText *m_content;
    QToolButton *m_edit;
    QToolButton *m_delete;
};

} // namespace orv
