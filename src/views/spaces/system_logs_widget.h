#pragma once

#include "services/app/log_service.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QListView;
class QStackedWidget;
class QVariantAnimation;

namespace orv {

class AppContext;
class BusyButton;
class PlainLabel;

// The log's entries as rows, oldest first, following the log: each announced entry is appended
// and, past the log's limit, the oldest row is taken away, one row at a time.
class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { levelRole = Qt::UserRole + 1, detailsRole, timeRole, sequenceRole };

    explicit LogListModel(LogService &log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const LogEntry &entryAt(int row) const { return m_entries.at(row); }
    // Takes the log's entries as they are now (after a clear).
    void reload();

private:
    void append(const LogEntry &entry);

    LogService &m_log;
    QList<LogEntry> m_entries;
    // Entries up to this one are in the rows already (an announcement may come after a copy).
    quint64 m_seen = 0;
};

// The gallery's log page: every entry the log holds, live, with clearing and storing.
class SystemLogsWidget : public QWidget {
    Q_OBJECT
public:
    explicit SystemLogsWidget(AppContext &app, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    LogListModel *model() const { return m_model; }
    // For tests: how often the list started moving to its end.
    int scrollToEndCount() const { return m_scrolls; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void scheduleScrollToEnd();
    void scrollToEnd();
    void clear();
    QCoro::Task<> save();

    AppContext &m_app;
    LogListModel *m_model;
    PlainLabel *m_count;
    BusyButton *m_save;
    QStackedWidget *m_pages;
    QWidget *m_empty = nullptr; // made when first shown
    QListView *m_list;
    QVariantAnimation *m_scroll;
    bool m_scrollQueued = false;
    int m_scrolls = 0;
};

} // namespace orv
