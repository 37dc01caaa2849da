#pragma once

// The Revenue Administration's UBL-TR rules (its Schematron compiled to XSLT 2.0, in
// tests/data/gib-ubl-tr) run by Saxon over every document a test collected: one Java start
// per rule type for all of them, not one per document.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

class GibRules
{
public:
    // The rule set GİB applies: e-Archive for EARSIVFATURA, e-Invoice for every other profile.
    static QString typeOf(const QByteArray &document)
    {
        QXmlStreamReader reader(document);
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("ProfileID"))
                return reader.readElementText() == QLatin1String("EARSIVFATURA") ? QStringLiteral("earchive")
                                                                                  : QStringLiteral("efatura");
        }
        return QStringLiteral("efatura");
    }

    void add(const QString &name, const QByteArray &document) { documents.append({name, document}); }
    // Named after the running test function, its data row and what the document is.
    void addFromTest(const QString &what, const QByteArray &document)
    {
        QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(' ') + what;
        if (const char *tag = QTest::currentDataTag())
            name += QStringLiteral(" (%1)").arg(QString::fromLatin1(tag));
        add(name, document);
    }
    // The rule sets the collected documents need.
    QSet<QString> types() const
    {
        QSet<QString> out;
        for (const auto &d : documents)
            out.insert(typeOf(d.second));
        return out;
    }

    // The failed assertions of every collected document ("location: text"), by name; a
    // document that breaks no rule is absent. error says why the rules could not run.
    QHash<QString, QStringList> run(QString *error) const
    {
        QHash<QString, QStringList> failures;
        const QString java = QStringLiteral(CORVINA_JAVA);
        const QString saxon = QStringLiteral(CORVINA_SAXON_JAR);
        if (java.isEmpty() || saxon.isEmpty() || !QFile::exists(saxon)) {
            *error = QStringLiteral("Java or Saxon HE is missing: run tools/setup.sh");
            return failures;
        }
        QTemporaryDir dir;
        const QStringList types{QStringLiteral("earchive"), QStringLiteral("efatura")};
        QHash<QString, QString> fileToName;
        for (qsizetype i = 0; i < documents.size(); ++i) {
            const QString type = typeOf(documents[i].second);
            QDir(dir.path()).mkpath(QStringLiteral("in/") + type);
            const QString file = QStringLiteral("%1/%2.xml").arg(type).arg(i, 4, 10, QLatin1Char('0'));
            QFile out(dir.filePath(QStringLiteral("in/") + file));
            if (!out.open(QIODevice::WriteOnly) || out.write(documents[i].second) != documents[i].second.size()) {
                *error = QStringLiteral("cannot write ") + out.fileName();
                return failures;
            }
            fileToName.insert(file, documents[i].first);
        }

        // Both rule types at once: the machine has a core for each.
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString &type : types) {
            if (!QDir(dir.filePath(QStringLiteral("in/") + type)).exists())
                continue;
            QDir(dir.path()).mkpath(QStringLiteral("out/") + type);
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->setProperty("type", type);
            p->start(java, {QStringLiteral("-cp"), saxon, QStringLiteral("net.sf.saxon.Transform"),
                            QStringLiteral("-s:") + dir.filePath(QStringLiteral("in/") + type),
                            QStringLiteral("-o:") + dir.filePath(QStringLiteral("out/") + type),
                            QStringLiteral("-xsl:" CORVINA_TEST_SOURCE_DIR
                                           "/tests/data/gib-ubl-tr/UBL-TR_Main_Schematron.xslt"),
                            QStringLiteral("type=") + type});
            runs.push_back(std::move(p));
        }
        for (const auto &p : runs) {
            if (!p->waitForFinished(180000) || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
                *error = QStringLiteral("Saxon failed: ") + QString::fromLocal8Bit(p->readAll());
                return failures;
            }
        }

        for (auto it = fileToName.cbegin(); it != fileToName.cend(); ++it) {
            QFile report(dir.filePath(QStringLiteral("out/") + it.key()));
            if (!report.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("no report for ") + it.value();
                return failures;
            }
            const QStringList failed = failedAssertions(report.readAll());
            if (!failed.isEmpty())
                failures.insert(it.value(), failed);
        }
        return failures;
    }

    // The failures as lines to read, by document.
    static QString describe(const QHash<QString, QStringList> &failures)
    {
        QStringList out;
        for (auto it = failures.cbegin(); it != failures.cend(); ++it)
            out.append(it.key() + QStringLiteral(":\n  ") + it.value().join(QStringLiteral("\n  ")));
        out.sort();
        return out.join(QLatin1Char('\n'));
    }

    // "location: text" of each failed assertion of an SVRL report.
    static QStringList failedAssertions(const QByteArray &svrl)
    {
        QStringList out;
        QXmlStreamReader reader(svrl);
        QString location;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("failed-assert")) {
                location = reader.attributes().value(QLatin1String("location")).toString();
                location.remove(QStringLiteral("*[local-name()='")).remove(QStringLiteral("']"));
            } else if (reader.name() == QLatin1String("text") && !location.isNull()) {
                out.append(location + QStringLiteral(": ") + reader.readElementText().simplified());
                location = QString();
            }
        }
        if (reader.hasError())
            out.append(QStringLiteral("unreadable report: ") + reader.errorString());
        return out;
    }

private:
    QList<std::pair<QString, QByteArray>> documents;
};
