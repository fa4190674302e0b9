#pragma once

#include <QString>
#include <QUrl>

// Addresses of the dialogs' outside services, kept in "settings.ini" so that a build or a user can
// point them elsewhere. Each read goes through readSetting (foundation/settings.h), so a hand
// edit is seen by the next read.

// "/url/website_url": the maker's website linked from the About dialog.
QString readWebsiteUrl();
// "/url/feedback_url": the feedback server that takes log uploads (scheme and host, optionally a
// port; "http://" is assumed when no scheme is given).
QString readFeedbackServer();

// The upload address: the server as given (an https address stays https) with the fixed path.
QUrl feedbackUploadUrl(const QString &server);
