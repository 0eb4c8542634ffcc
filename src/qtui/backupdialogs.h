// The backup module's windows: the progress window of every backup and
// restore run (the conversion's too), the "Back Up Data Files" and "Restore
// Data Files" dialogs, and the backup prompt. Their logic is in the backup
// library; rows of systems a run does not hold are hidden and take no room.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <array>
#include <memory>

#include "backup/bkdialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qtui {

class BackupProgressDialog : public QDialog, public BackupProgressView {
    Q_OBJECT
public:
    // For a backup or a restore; shown over its parent, which it blocks.
    explicit BackupProgressDialog(bool restore, QWidget* parent = nullptr);

    void setCurrentLabel(const std::string& text) override;
    std::string currentLabel() const override;
    void setCurrentBar(int percent) override;
    void setOverallLabel(const std::string& text) override;
    void setOverallBar(int percent) override;
    void setProgCheck(int system, bool restoreColumn) override;
    void enableAbort(bool enable) override;
    void pump() override;
    void attachRun(BackupRestore* run) override;
    void hideCurrent() override;

    // Lays the rows out as given (attachRun does, from its run).
    void applyLayout(const BkProgressLayout& layout);

    QLabel* rowLabel(int system) const;
    QLabel* cell(int system, bool restoreColumn) const;
    bool checked(int system, bool restoreColumn) const;
    QLabel* firstHeading() const { return firstHeading_; }
    QLabel* restoreHeading() const { return restoreHeading_; }
    QGroupBox* progressGroup() const { return group_; }
    QLabel* currentText() const { return current_; }
    QLabel* overallText() const { return overall_; }
    QProgressBar* currentBar() const { return currentBar_; }
    QProgressBar* overallBar() const { return overallBar_; }
    QPushButton* abortButton() const { return abort_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    bool restore_;
    BackupRestore* run_ = nullptr;
    QGroupBox* group_;
    QLabel *firstHeading_, *restoreHeading_, *current_, *overall_;
    std::array<QLabel*, 6> names_{}, firstCells_{}, restoreCells_{};
    std::array<bool, 6> firstChecked_{}, restoreChecked_{};
    QProgressBar *currentBar_, *overallBar_;
    QPushButton* abort_;
};

// The information box of a backup: date, creator, type, description (and,
// for the prompt, a name row, hidden while it is empty).
class BackupInfoBox : public QGroupBox {
    Q_OBJECT
public:
    BackupInfoBox(const QString& title, bool withName, QWidget* parent);
    void showTexts(const BkInfoTexts& texts);
    void setName(const std::string& name);
    QLabel* date() const { return date_; }
    QLabel* user() const { return user_; }
    QLabel* type() const { return type_; }
    QLabel* description() const { return description_; }
    QLabel* name() const { return name_; }
    QLabel* nameCaption() const { return nameCaption_; }

private:
    QLabel *date_, *user_, *type_, *description_, *name_ = nullptr, *nameCaption_ = nullptr;
};

class BackupPromptDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackupPromptDialog(const BkPromptTexts& texts, QWidget* parent = nullptr);
    QLabel* messageLabel() const { return message_; }
    QLabel* questionLabel() const { return question_; }
    QLabel* iconLabel() const { return icon_; }
    BackupInfoBox* infoBox() const { return box_; }
    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }
    // True when the icon stands beside the message, false beside the box.
    bool iconBesideMessage() const { return besideMessage_; }

private:
    QLabel *message_, *question_, *icon_;
    BackupInfoBox* box_;
    QPushButton *yes_, *no_;
    bool besideMessage_;
};

// Shared by the two dialogs: the information box, OK, Cancel, the progress
// window and the prompt.
class BackupDialogBase : public QDialog, public BackupDialogView {
    Q_OBJECT
public:
    void showInfo(const BkInfoTexts& texts) override;
    void enableCancel(bool enabled) override;
    std::unique_ptr<BackupProgressView> launchProgress() override;
    int askPrompt(const BkPromptTexts& texts) override;
    void endDialog(int result) override;

    BackupInfoBox* infoBox() const { return box_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    BackupProgressDialog* progressWindow() const { return progress_; }

    // Answers the prompt instead of showing it (tests).
    BkPromptAsker promptAnswer;

protected:
    BackupDialogBase(bool restore, QWidget* parent);
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool running_ = false;
    BackupInfoBox* box_;
    QPushButton *ok_, *cancel_;
    BackupProgressDialog* progress_ = nullptr;
    bool restore_;
};

class QtBackupDialog : public BackupDialogBase {
    Q_OBJECT
public:
    explicit QtBackupDialog(bool autoStart, QWidget* parent = nullptr);
    BackupDialog& logic() { return logic_; }

    void setNewType(const std::string& text) override;
    void setDescription(const std::string& text) override;
    std::string descriptionText() override;
    void enableRunControls(bool enabled) override;

    QLabel* newType() const { return newType_; }
    QLineEdit* descriptionEdit() const { return edit_; }
    QLabel* noteLabel() const { return note_; }

private:
    QLabel *newType_, *note_;
    QLineEdit* edit_;
    BackupDialog logic_;
};

class QtRestoreDialog : public BackupDialogBase {
    Q_OBJECT
public:
    explicit QtRestoreDialog(QWidget* parent = nullptr);
    RestoreDialog& logic() { return logic_; }

    void addBackupItem(const std::string& text) override;
    void selectBackup(int index) override;
    bool backUpFirst() override;
    void setBackUpFirst(bool on) override;
    void enableRunControls(bool enabled) override;

    QComboBox* backupList() const { return list_; }
    QCheckBox* backUpFirstBox() const { return check_; }

private:
    QComboBox* list_;
    QCheckBox* check_;
    bool filling_ = true;
    RestoreDialog logic_;
};

}  // namespace qtui
