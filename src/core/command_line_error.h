#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// Why a command line did not parse, for the programs that read theirs with QCommandLineParser
// (the window programs and zelvo-sim): the parser's reason, with unknown options named as they
// were typed ("Unknown option '-style'.", "Unknown options: '-x', '--y'."). Qt Core only, a
// library of its own, so that the simulator, which does not link the core, links it too.
QString command_line_error(const QCommandLineParser &parser, const QStringList &arguments);
