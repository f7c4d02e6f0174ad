<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Setup Zelvo</source>
        <translation>Über Setup Zelvo</translation>
    </message>
    <message>
        <source>Version %1</source>
        <extracomment>%1 is the program&apos;s version number</extracomment>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Configuration tool for Zelvo devices</source>
        <translation>Konfigurationswerkzeug für Zelvo-Geräte</translation>
    </message>
    <message>
        <source>Setup Zelvo authors</source>
        <extracomment>The holder of the rights, after the sign and the year</extracomment>
        <translation>Autoren von Setup Zelvo</translation>
    </message>
    <message>
        <source>Licensed under the MIT License</source>
        <translation>Lizenziert unter der MIT-Lizenz</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>ConfigTab</name>
    <message>
        <source>Unsupported device: %1</source>
        <extracomment>%1 is the type the device reported</extracomment>
        <translation>Nicht unterstütztes Gerät: %1</translation>
    </message>
</context>
<context>
    <name>DebugTab</name>
    <message>
        <source>Debug console</source>
        <extracomment>The console&apos;s name for screen readers</extracomment>
        <translation>Debug-Konsole</translation>
    </message>
    <message>
        <source>Enable Debug Logging</source>
        <translation>Debug-Protokoll aktivieren</translation>
    </message>
    <message>
        <source>🗑️ Clear</source>
        <extracomment>Clears the console: keep the leading emoji and its space</extracomment>
        <translation>🗑️ Leeren</translation>
    </message>
    <message>
        <source>Clear console</source>
        <translation>Konsole leeren</translation>
    </message>
</context>
<context>
    <name>DemoDevices</name>
    <message>
        <source>Simulated StationZelvo</source>
        <extracomment>The description of a simulated device&apos;s port, in the port list&apos;s tool tip</extracomment>
        <translation>StationZelvo (simuliert)</translation>
    </message>
    <message>
        <source>Setup Zelvo demo</source>
        <extracomment>The manufacturer of a simulated device&apos;s port, in the port list&apos;s tool tip</extracomment>
        <translation>Demo von Setup Zelvo</translation>
    </message>
</context>
<context>
    <name>DemoSer2net</name>
    <message>
        <source>Simulated StationZelvo through ser2net, raw TCP</source>
        <extracomment>The description of a simulated device&apos;s port reached through ser2net&apos;s raw TCP accepter, in the port list&apos;s tool tip</extracomment>
        <translation>StationZelvo (simuliert) über ser2net, rohes TCP</translation>
    </message>
    <message>
        <source>Simulated StationZelvo through ser2net, RFC 2217</source>
        <extracomment>The description of a simulated device&apos;s port reached through ser2net&apos;s RFC 2217 accepter, in the port list&apos;s tool tip</extracomment>
        <translation>StationZelvo (simuliert) über ser2net, RFC 2217</translation>
    </message>
    <message>
        <source>Setup Zelvo demo</source>
        <extracomment>The manufacturer of a simulated device&apos;s port, in the port list&apos;s tool tip</extracomment>
        <translation>Demo von Setup Zelvo</translation>
    </message>
</context>
<context>
    <name>DemoWindow</name>
    <message>
        <source>Setup Zelvo (simulated device)</source>
        <extracomment>The demo&apos;s window title, so that no picture of it is taken for a real station</extracomment>
        <translation>Setup Zelvo (simuliertes Gerät)</translation>
    </message>
</context>
<context>
    <name>HardwareTestOrchestrator</name>
    <message>
        <source>🔧 Hardware Test</source>
        <extracomment>Tab label: keep the leading emoji and its space</extracomment>
        <translation>🔧 Hardwaretest</translation>
    </message>
    <message>
        <source>Hardware Test</source>
        <extracomment>The Hardware Test tab&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Hardwaretest</translation>
    </message>
    <message>
        <source>Test Failed</source>
        <translation>Test fehlgeschlagen</translation>
    </message>
    <message>
        <source>Device did not acknowledge test start.</source>
        <translation>Das Gerät hat den Start des Tests nicht bestätigt.</translation>
    </message>
    <message>
        <source>Test Timeout</source>
        <translation>Zeitüberschreitung beim Test</translation>
    </message>
    <message numerus="yes">
        <source>Device did not respond within %n seconds.</source>
        <translation>
            <numerusform>Das Gerät hat nicht innerhalb von %n Sekunde geantwortet.</numerusform>
            <numerusform>Das Gerät hat nicht innerhalb von %n Sekunden geantwortet.</numerusform>
        </translation>
    </message>
    <message>
        <source>Confirm</source>
        <extracomment>Title of a box that asks Yes or No</extracomment>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>A hardware test is running. Quit anyway?</source>
        <translation>Ein Hardwaretest läuft. Trotzdem beenden?</translation>
    </message>
</context>
<context>
    <name>HardwareTestTab</name>
    <message>
        <source>GPIO state is saved before and restored after the test.</source>
        <translation>Der Zustand der GPIOs wird vor dem Test gesichert und danach wiederhergestellt.</translation>
    </message>
    <message>
        <source>Walk Test</source>
        <extracomment>Name of a diagnostic scenario: all outputs switched on one after the other, then off</extracomment>
        <translation>Durchlauftest</translation>
    </message>
    <message>
        <source>Sequentially activate all relays (1-72) and inhibits (1-6) with 100ms delay, pause 2s, then sequentially deactivate all.</source>
        <translation>Schaltet alle Relais (1–72) und Inhibit-Ausgänge (1–6) im Abstand von 100 ms nacheinander ein, wartet 2 s und schaltet dann alle nacheinander wieder aus.</translation>
    </message>
    <message>
        <source>Step Test</source>
        <extracomment>Name of a diagnostic scenario: one output on at a time</extracomment>
        <translation>Einzelschalttest</translation>
    </message>
    <message>
        <source>Activate each GPIO one at a time (only one active at any moment). Sequence: relays 1-72, then inhibits 1-6, with 100ms delay per GPIO.</source>
        <translation>Schaltet jeden GPIO einzeln ein (immer nur einer aktiv). Reihenfolge: Relais 1–72, dann Inhibit-Ausgänge 1–6, 100 ms je GPIO.</translation>
    </message>
    <message>
        <source>Test Log</source>
        <translation>Testprotokoll</translation>
    </message>
    <message>
        <source>Test log</source>
        <extracomment>The test log&apos;s name for screen readers</extracomment>
        <translation>Testprotokoll</translation>
    </message>
    <message>
        <source>Run %1</source>
        <extracomment>%1 is the test&apos;s name (&quot;Walk Test&quot;)</extracomment>
        <translation>%1 starten</translation>
    </message>
</context>
<context>
    <name>KeepingTexts</name>
    <message>
        <source>the device refused %1</source>
        <extracomment>%1 is a setting&apos;s key (&quot;broker&quot;); its value is not shown</extracomment>
        <translation>das Gerät hat %1 abgelehnt</translation>
    </message>
    <message>
        <source>the device refused to save to flash</source>
        <translation>das Gerät hat das Speichern im Flash abgelehnt</translation>
    </message>
    <message>
        <source>no configuration came back to compare</source>
        <translation>zum Vergleich kam keine Konfiguration zurück</translation>
    </message>
    <message>
        <source>%1 does not read back as written</source>
        <extracomment>%1 is a setting&apos;s key</extracomment>
        <translation>%1 liest sich nicht wie geschrieben zurück</translation>
    </message>
    <message>
        <source>the configuration read back was cut</source>
        <translation>die zurückgelesene Konfiguration war abgeschnitten</translation>
    </message>
    <message>
        <source>Backup written to %1</source>
        <extracomment>%1 is the backup file&apos;s path</extracomment>
        <translation>Sicherung nach %1 geschrieben</translation>
    </message>
    <message>
        <source>No backup: %1</source>
        <extracomment>%1 is why, in the words of zelvo-cli (&quot;the configuration dump was cut: nothing written&quot;)</extracomment>
        <translation>Keine Sicherung: %1</translation>
    </message>
    <message>
        <source>Nothing restored: %1</source>
        <extracomment>%1 is why, in the words of zelvo-cli (the file and what is wrong with it)</extracomment>
        <translation>Nichts wiederhergestellt: %1</translation>
    </message>
    <message>
        <source>before the update</source>
        <extracomment>Where the settings of a restore come from: those read before the firmware update</extracomment>
        <translation>vor dem Update</translation>
    </message>
    <message>
        <source>The settings from %1 are on the device and saved</source>
        <extracomment>%1 is the backup file&apos;s path, or &quot;before the update&quot;</extracomment>
        <translation>Die Einstellungen von %1 sind auf dem Gerät und gespeichert</translation>
    </message>
    <message>
        <source>%1; the device does not show %2: written, not compared</source>
        <extracomment>%1 is the done text, %2 the key of the password setting</extracomment>
        <translation>%1; das Gerät zeigt %2 nicht: geschrieben, nicht verglichen</translation>
    </message>
    <message>
        <source>the link failed (%1)</source>
        <extracomment>%1 is the link&apos;s failure as the system gives it</extracomment>
        <translation>die Verbindung ist ausgefallen (%1)</translation>
    </message>
    <message>
        <source>The settings from %1 are not all on the device: %2</source>
        <extracomment>%1 is the backup file&apos;s path, or &quot;before the update&quot;; %2 why the restore stopped</extracomment>
        <translation>Die Einstellungen von %1 sind nicht alle auf dem Gerät: %2</translation>
    </message>
    <message>
        <source>Written and saved, not verified: %1</source>
        <translation>Geschrieben und gespeichert, nicht geprüft: %1</translation>
    </message>
    <message>
        <source>Written, not saved: %1</source>
        <translation>Geschrieben, nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>Not written: %1</source>
        <translation>Nicht geschrieben: %1</translation>
    </message>
    <message>
        <source>The update changed %1 settings</source>
        <extracomment>%1 is how many settings the device has other than before the update</extracomment>
        <translation>Das Update hat %1 Einstellungen geändert</translation>
    </message>
    <message>
        <source>Restore them</source>
        <extracomment>The status bar&apos;s button after an update that changed settings: previews the restore</extracomment>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Written, perhaps saved: %1</source>
        <extracomment>The link failed during the save to flash: whether it happened is not known</extracomment>
        <translation>Geschrieben, vielleicht gespeichert: %1</translation>
    </message>
    <message>
        <source>Perhaps taken: %1</source>
        <extracomment>%1 is the setting that was going out when the link failed</extracomment>
        <translation>Vielleicht übernommen: %1</translation>
    </message>
    <message>
        <source>no answer to %1</source>
        <extracomment>%1 is a setting&apos;s key (&quot;broker&quot;) that got no answer; the device may have taken it</extracomment>
        <translation>keine Antwort auf %1</translation>
    </message>
    <message>
        <source>no answer to the save to flash</source>
        <translation>keine Antwort auf das Speichern im Flash</translation>
    </message>
</context>
<context>
    <name>LogSaveAs</name>
    <message>
        <source>Text Files (*.txt);;All Files (*)</source>
        <extracomment>The save dialog&apos;s filters: keep the patterns in brackets and the &quot;;;&quot; between the two</extracomment>
        <translation>Textdateien (*.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Save As</source>
        <extracomment>Title of the dialog that saves a log pane&apos;s text to a file</extracomment>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Save As…</source>
        <extracomment>Context menu entry of the log panes and the Debug console: writes their text to a file</extracomment>
        <translation>Speichern unter …</translation>
    </message>
    <message>
        <source>Error</source>
        <extracomment>Title of the box that says a log pane&apos;s text could not be saved</extracomment>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <extracomment>Why a log pane could not be saved under the chosen name</extracomment>
        <translation>es ist ein Ordner</translation>
    </message>
    <message>
        <source>it is a named pipe (FIFO), not a file</source>
        <extracomment>Why a log pane could not be saved under the chosen name</extracomment>
        <translation>es ist eine benannte Pipe (FIFO), keine Datei</translation>
    </message>
    <message>
        <source>it is a device, not a file</source>
        <extracomment>Why a log pane could not be saved under the chosen name</extracomment>
        <translation>es ist ein Gerät, keine Datei</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <extracomment>Why a log pane could not be saved under the chosen name</extracomment>
        <translation>es ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>%1 is read-only. Replace it anyway?</source>
        <extracomment>%1 is the file&apos;s path; the file has no write permission</extracomment>
        <translation>%1 ist schreibgeschützt. Trotzdem ersetzen?</translation>
    </message>
    <message>
        <source>Confirm</source>
        <extracomment>Title of a box that asks Yes or No</extracomment>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Could not save %1: %2</source>
        <extracomment>%1 is the file&apos;s path, %2 why (the system&apos;s reason, or what the name is)</extracomment>
        <translation>%1 konnte nicht gespeichert werden: %2</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Connect</source>
        <extracomment>The toolbar&apos;s button; the status bar&apos;s advice names it too (&quot;press Connect&quot;)</extracomment>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>⚙️ Configuration</source>
        <extracomment>Tab label: keep the leading emoji and its space</extracomment>
        <translation>⚙️ Konfiguration</translation>
    </message>
    <message>
        <source>Configuration</source>
        <extracomment>The Configuration tab&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Konfiguration</translation>
    </message>
    <message>
        <source>📦 Firmware Update</source>
        <extracomment>Tab label: keep the leading emoji and its space</extracomment>
        <translation>📦 Firmware-Update</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>The Firmware Update tab&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>🐛 Debug</source>
        <extracomment>Tab label: keep the leading emoji and its space</extracomment>
        <translation>🐛 Debug</translation>
    </message>
    <message>
        <source>Debug</source>
        <extracomment>The Debug tab&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Debug</translation>
    </message>
    <message>
        <source>Help</source>
        <extracomment>The menu bar&apos;s only menu</extracomment>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About</source>
        <extracomment>The Help menu&apos;s entry that opens the About dialog</extracomment>
        <translation>Über Setup Zelvo</translation>
    </message>
    <message>
        <source>Device</source>
        <extracomment>The toolbar&apos;s title, shown where the desktop lists toolbars</extracomment>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Device:</source>
        <extracomment>Label of the port list in the toolbar</extracomment>
        <translation>Gerät:</translation>
    </message>
    <message>
        <source>Serial port</source>
        <extracomment>The port list&apos;s name for screen readers</extracomment>
        <translation>Serielle Schnittstelle</translation>
    </message>
    <message>
        <source>Refresh port list</source>
        <extracomment>Tool tip and screen reader name of the 🔄 button</extracomment>
        <translation>Schnittstellenliste aktualisieren</translation>
    </message>
    <message>
        <source>Unsupported Device</source>
        <extracomment>%1 is the type the device reported (empty when it did not answer), %2 the supported type</extracomment>
        <translation>Nicht unterstütztes Gerät</translation>
    </message>
    <message>
        <source>Device type &apos;%1&apos; is not supported.
Expected: %2</source>
        <translation>Gerätetyp „%1“ wird nicht unterstützt.
Erwartet: %2</translation>
    </message>
    <message>
        <source>Connection Error</source>
        <translation>Verbindungsfehler</translation>
    </message>
    <message>
        <source>Other port…</source>
        <extracomment>The toolbar&apos;s button that names a port the list does not show: a device path or a URL</extracomment>
        <translation>Andere Schnittstelle…</translation>
    </message>
    <message>
        <source>Connect to a device path, a by-id link, or a ser2net port by URL</source>
        <extracomment>Tool tip of the Other port… button</extracomment>
        <translation>Mit einem Gerätepfad, einem by-id-Link oder einem ser2net-Port per URL verbinden</translation>
    </message>
    <message>
        <source>Other port</source>
        <extracomment>Title of the dialog of the Other port… button</extracomment>
        <translation>Andere Schnittstelle</translation>
    </message>
    <message>
        <source>Device path or URL (/dev/pts/7, tcp://HOST:PORT, rfc2217://HOST:PORT):</source>
        <extracomment>The one line of the Other port… dialog; keep the URL forms as they are</extracomment>
        <translation>Gerätepfad oder URL (/dev/pts/7, tcp://HOST:PORT, rfc2217://HOST:PORT):</translation>
    </message>
</context>
<context>
    <name>NamedPortTexts</name>
    <message>
        <source>%1: no such device</source>
        <extracomment>%1 is the path the user typed in &quot;Other port…&quot;</extracomment>
        <translation>%1: kein solches Gerät</translation>
    </message>
    <message>
        <source>%1 is not a serial device</source>
        <extracomment>%1 is the path the user typed in &quot;Other port…&quot;; a serial port is a character device</extracomment>
        <translation>%1 ist keine serielle Schnittstelle</translation>
    </message>
    <message>
        <source>ser2net, raw TCP</source>
        <extracomment>Tool tip of a port the user named as tcp://HOST:PORT</extracomment>
        <translation>ser2net, reines TCP</translation>
    </message>
    <message>
        <source>ser2net, RFC 2217</source>
        <extracomment>Tool tip of a port the user named as rfc2217://HOST:PORT</extracomment>
        <translation>ser2net, RFC 2217</translation>
    </message>
    <message>
        <source>Link to %1</source>
        <extracomment>Tool tip of a port the user named by a link (a /dev/serial/by-id/… name); %1 is the device it leads to</extracomment>
        <translation>Link auf %1</translation>
    </message>
</context>
<context>
    <name>NoDeviceWidget</name>
    <message>
        <source>Please connect a device</source>
        <translation>Bitte ein Gerät verbinden</translation>
    </message>
    <message>
        <source>No device</source>
        <extracomment>The placeholder&apos;s 🔌 sign, for screen readers</extracomment>
        <translation>Kein Gerät</translation>
    </message>
</context>
<context>
    <name>OTATab</name>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>No metadata</source>
        <translation>Keine Metadaten</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <extracomment>The image&apos;s version could not be read; %1 is the system&apos;s reason</extracomment>
        <translation>Fehler: %1</translation>
    </message>
    <message>
        <source>Binary Files (*.bin);;All Files (*)</source>
        <extracomment>The file dialog&apos;s filters: keep the patterns in brackets and the &quot;;;&quot; between the two</extracomment>
        <translation>Binärdateien (*.bin);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Select Firmware File</source>
        <translation>Firmware-Datei auswählen</translation>
    </message>
    <message>
        <source>Firmware Selection</source>
        <translation>Firmware-Auswahl</translation>
    </message>
    <message>
        <source>No file selected</source>
        <translation>Keine Datei ausgewählt</translation>
    </message>
    <message>
        <source>📁 Select Firmware</source>
        <extracomment>Button that opens the file dialog: keep the leading emoji and its space</extracomment>
        <translation>📁 Firmware auswählen</translation>
    </message>
    <message>
        <source>Select Firmware</source>
        <extracomment>The 📁 button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Firmware auswählen</translation>
    </message>
    <message>
        <source>Not connected</source>
        <extracomment>Shown for the device&apos;s firmware version until a device is connected</extracomment>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Current Version:</source>
        <extracomment>Form label: the firmware version the device runs</extracomment>
        <translation>Aktuelle Version:</translation>
    </message>
    <message>
        <source>N/A</source>
        <extracomment>Shown for the chosen image&apos;s version until an image is chosen (&quot;not available&quot;)</extracomment>
        <translation>k. A.</translation>
    </message>
    <message>
        <source>New Version:</source>
        <extracomment>Form label: the version of the chosen firmware image</extracomment>
        <translation>Neue Version:</translation>
    </message>
    <message>
        <source>Firmware Upload</source>
        <translation>Firmware-Upload</translation>
    </message>
    <message>
        <source>⚡ Upload Firmware</source>
        <extracomment>Starts the upload; its progress is shown after it, &quot;(50%)&quot;: keep the leading emoji and its space</extracomment>
        <translation>⚡ Firmware hochladen</translation>
    </message>
    <message>
        <source>Upload Firmware</source>
        <extracomment>The ⚡ button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Firmware hochladen</translation>
    </message>
    <message>
        <source>Upload Logs</source>
        <translation>Upload-Protokoll</translation>
    </message>
    <message>
        <source>Upload log</source>
        <extracomment>The upload log&apos;s name for screen readers</extracomment>
        <translation>Upload-Protokoll</translation>
    </message>
    <message>
        <source>Ready</source>
        <extracomment>The upload&apos;s state while none runs</extracomment>
        <translation>Bereit</translation>
    </message>
</context>
<context>
    <name>PortCombo</name>
    <message>
        <source>No device found</source>
        <extracomment>The only entry of the port list when the system lists no serial port</extracomment>
        <translation>Kein Gerät gefunden</translation>
    </message>
</context>
<context>
    <name>PortTooltip</name>
    <message>
        <source>Description: %1</source>
        <translation>Beschreibung: %1</translation>
    </message>
    <message>
        <source>Manufacturer: %1</source>
        <translation>Hersteller: %1</translation>
    </message>
    <message>
        <source>USB ID: %1:%2 (vendor:product)</source>
        <extracomment>%1 is the USB vendor id, %2 the product id, both in hexadecimal</extracomment>
        <translation>USB-ID: %1:%2 (Hersteller:Produkt)</translation>
    </message>
    <message>
        <source>USB vendor ID: %1</source>
        <translation>USB-Hersteller-ID: %1</translation>
    </message>
    <message>
        <source>USB product ID: %1</source>
        <translation>USB-Produkt-ID: %1</translation>
    </message>
    <message>
        <source>Serial number: %1</source>
        <translation>Seriennummer: %1</translation>
    </message>
    <message>
        <source>The system gives no details of this port</source>
        <translation>Das System nennt keine Angaben zu dieser Schnittstelle</translation>
    </message>
</context>
<context>
    <name>ProgressButton</name>
    <message>
        <source>%1 (%2%)</source>
        <extracomment>A button&apos;s text with its progress: %1 is the text, %2 the percentage</extracomment>
        <translation>%1 (%2 %)</translation>
    </message>
</context>
<context>
    <name>ReconnectWatch</name>
    <message>
        <source>Reconnect when back</source>
        <extracomment>The status bar&apos;s button beside &quot;Device rebooting&quot; and the like: waits for the device, then connects</extracomment>
        <translation>Verbinden, sobald zurück</translation>
    </message>
    <message>
        <source>Cancel</source>
        <extracomment>The status bar&apos;s button while the window waits for a device to come back: stops waiting</extracomment>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>RestorePreviewDialog</name>
    <message>
        <source>Restore Settings</source>
        <extracomment>Title of the dialog that shows what a restore would change before it writes anything</extracomment>
        <translation>Einstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>Settings from %1: %2 of %3 change on the device.</source>
        <extracomment>%1 is where the settings come from (a file&apos;s path), %2 how many settings change, %3 how many there are</extracomment>
        <translation>Einstellungen von %1: %2 von %3 ändern sich auf dem Gerät.</translation>
    </message>
    <message>
        <source>Setting</source>
        <extracomment>Column of the restore preview: the setting&apos;s key</extracomment>
        <translation>Einstellung</translation>
    </message>
    <message>
        <source>On the device → restored</source>
        <extracomment>Column of the restore preview: the device&apos;s value, an arrow, the value it would get</extracomment>
        <translation>Auf dem Gerät → wiederhergestellt</translation>
    </message>
    <message>
        <source>Restore</source>
        <extracomment>Writes the previewed settings to the device and saves them</extracomment>
        <translation>Wiederherstellen</translation>
    </message>
</context>
<context>
    <name>SettingsKeeper</name>
    <message>
        <source>Backup files (*.json);;All files (*)</source>
        <extracomment>The file dialogs&apos; filter for backup files</extracomment>
        <translation>Sicherungsdateien (*.json);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Back Up Settings</source>
        <extracomment>Title of the file dialog of &quot;Back up…&quot;</extracomment>
        <translation>Einstellungen sichern</translation>
    </message>
    <message>
        <source>Restore Settings</source>
        <extracomment>Title of the file dialog of &quot;Restore…&quot;</extracomment>
        <translation>Einstellungen wiederherstellen</translation>
    </message>
</context>
<context>
    <name>StationZelvoWidget</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>Confirm</source>
        <extracomment>Title of a box that asks Yes or No</extracomment>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Not connected to device</source>
        <translation>Nicht mit dem Gerät verbunden</translation>
    </message>
    <message>
        <source>Failed to save configuration:
%1</source>
        <extracomment>%1 is why: a field&apos;s fault, the device&apos;s refusal or the system&apos;s reason</extracomment>
        <translation>Die Konfiguration konnte nicht gespeichert werden:
%1</translation>
    </message>
    <message>
        <source>Device Information</source>
        <translation>Geräteinformationen</translation>
    </message>
    <message>
        <source>Not connected</source>
        <extracomment>Shown for the firmware version until the device&apos;s configuration is read</extracomment>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Firmware Version:</source>
        <extracomment>Form label: the firmware version the device runs</extracomment>
        <translation>Firmware-Version:</translation>
    </message>
    <message>
        <source>Interface Mode</source>
        <translation>Schnittstellenmodus</translation>
    </message>
    <message>
        <source>Network Configuration</source>
        <translation>Netzwerkkonfiguration</translation>
    </message>
    <message>
        <source>192.168.1.100</source>
        <extracomment>Placeholder, an example value: an IPv4 address in the usual dotted form</extracomment>
        <translation>192.168.1.100</translation>
    </message>
    <message>
        <source>192.168.1.1</source>
        <extracomment>Placeholder, an example value: an IPv4 address in the usual dotted form</extracomment>
        <translation>192.168.1.1</translation>
    </message>
    <message>
        <source>255.255.255.0</source>
        <extracomment>Placeholder, an example value: a netmask in the usual dotted form</extracomment>
        <translation>255.255.255.0</translation>
    </message>
    <message>
        <source>28050</source>
        <extracomment>Placeholder, an example value: a TCP port number, digits only</extracomment>
        <translation>28050</translation>
    </message>
    <message>
        <source>MQTT Configuration</source>
        <translation>MQTT-Konfiguration</translation>
    </message>
    <message>
        <source>192.168.1.50:1883</source>
        <extracomment>Placeholder, an example value: the broker&apos;s address and port</extracomment>
        <translation>192.168.1.50:1883</translation>
    </message>
    <message>
        <source>antenna_box</source>
        <extracomment>Placeholder, an example value: an MQTT client ID (no spaces)</extracomment>
        <translation>antennen_box</translation>
    </message>
    <message>
        <source>username</source>
        <extracomment>Placeholder of the MQTT user name field</extracomment>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>password</source>
        <extracomment>Placeholder of the MQTT password field</extracomment>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Mode</source>
        <extracomment>A field&apos;s name: the interface mode, MOAS or MQTT</extracomment>
        <translation>Modus</translation>
    </message>
    <message>
        <source>Failed to set mode</source>
        <translation>Der Modus konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>MOAS Transport</source>
        <extracomment>A field&apos;s name: how MOAS reaches the device, over USB or TCP</extracomment>
        <translation>MOAS-Transport</translation>
    </message>
    <message>
        <source>Failed to set transport</source>
        <translation>Der MOAS-Transport konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>DHCP</source>
        <extracomment>A field&apos;s name: the check box that lets DHCP assign the address</extracomment>
        <translation>DHCP</translation>
    </message>
    <message>
        <source>Failed to set DHCP</source>
        <translation>DHCP konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>IP Address</source>
        <extracomment>A field&apos;s name: the device&apos;s static IPv4 address</extracomment>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Failed to set IP</source>
        <translation>Die IP-Adresse konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Gateway</source>
        <extracomment>A field&apos;s name: the network&apos;s default gateway</extracomment>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>Failed to set gateway</source>
        <translation>Das Gateway konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Netmask</source>
        <extracomment>A field&apos;s name: the network&apos;s subnet mask</extracomment>
        <translation>Netzmaske</translation>
    </message>
    <message>
        <source>Failed to set netmask</source>
        <translation>Die Netzmaske konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>TCP Port</source>
        <extracomment>A field&apos;s name: the TCP port the device listens on</extracomment>
        <translation>TCP-Port</translation>
    </message>
    <message>
        <source>Failed to set port</source>
        <translation>Der TCP-Port konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>MQTT Broker</source>
        <extracomment>A field&apos;s name: the MQTT broker&apos;s address</extracomment>
        <translation>MQTT-Broker</translation>
    </message>
    <message>
        <source>Failed to set MQTT broker</source>
        <translation>Der MQTT-Broker konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Client ID</source>
        <extracomment>A field&apos;s name: the MQTT client ID</extracomment>
        <translation>Client-ID</translation>
    </message>
    <message>
        <source>Failed to set MQTT client</source>
        <translation>Die MQTT-Client-ID konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Username</source>
        <extracomment>A field&apos;s name: the MQTT user name</extracomment>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Failed to set MQTT user</source>
        <translation>Der MQTT-Benutzername konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Password</source>
        <extracomment>A field&apos;s name: the MQTT password</extracomment>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Failed to set MQTT password</source>
        <translation>Das MQTT-Passwort konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>%1:</source>
        <extracomment>A form row&apos;s label: %1 is the field&apos;s name (&quot;Mode&quot;)</extracomment>
        <translation>%1:</translation>
    </message>
    <message>
        <source>💾 Save to Flash</source>
        <extracomment>Saves the settings in the device&apos;s flash memory: keep the leading emoji and its space</extracomment>
        <translation>💾 Im Flash speichern</translation>
    </message>
    <message>
        <source>🔄 Reset to Defaults</source>
        <extracomment>Keep the leading emoji and its space</extracomment>
        <translation>🔄 Zurücksetzen</translation>
    </message>
    <message>
        <source>⚡ Reboot Device</source>
        <extracomment>Keep the leading emoji and its space</extracomment>
        <translation>⚡ Neustart</translation>
    </message>
    <message>
        <source>Save to Flash</source>
        <extracomment>The 💾 button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Im Flash speichern</translation>
    </message>
    <message>
        <source>Reset to Defaults</source>
        <extracomment>The 🔄 button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Auf Standardwerte zurücksetzen</translation>
    </message>
    <message>
        <source>Reboot Device</source>
        <extracomment>The ⚡ button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation>Gerät neu starten</translation>
    </message>
    <message>
        <source>Failed to read configuration</source>
        <translation>Die Konfiguration konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>%1 must not contain &apos;;&apos; or line breaks</source>
        <extracomment>%1 is the field&apos;s name (&quot;IP Address&quot;)</extracomment>
        <translation>%1 darf weder „;“ noch Zeilenumbrüche enthalten</translation>
    </message>
    <message>
        <source>Saving Configuration</source>
        <translation>Konfiguration wird gespeichert</translation>
    </message>
    <message>
        <source>Sending configuration to device...</source>
        <translation>Die Konfiguration wird an das Gerät gesendet …</translation>
    </message>
    <message>
        <source>Saving to flash...</source>
        <translation>Wird im Flash gespeichert …</translation>
    </message>
    <message>
        <source>Failed to save to flash</source>
        <translation>Das Speichern im Flash ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Configuration saved to flash successfully</source>
        <translation>Die Konfiguration wurde im Flash gespeichert</translation>
    </message>
    <message>
        <source>Reset configuration to defaults?</source>
        <translation>Konfiguration auf Standardwerte zurücksetzen?</translation>
    </message>
    <message>
        <source>Configuration reset</source>
        <translation>Die Konfiguration wurde zurückgesetzt</translation>
    </message>
    <message>
        <source>Failed to reset configuration</source>
        <translation>Die Konfiguration konnte nicht zurückgesetzt werden</translation>
    </message>
    <message>
        <source>Reboot device?</source>
        <translation>Gerät neu starten?</translation>
    </message>
    <message>
        <source>Failed to reboot device</source>
        <translation>Das Gerät konnte nicht neu gestartet werden</translation>
    </message>
    <message>
        <source>Device rebooting...</source>
        <translation>Das Gerät startet neu …</translation>
    </message>
    <message>
        <source>Back up…</source>
        <extracomment>Writes the device&apos;s settings to a backup file of the user&apos;s choice</extracomment>
        <translation>Sichern…</translation>
    </message>
    <message>
        <source>Restore…</source>
        <extracomment>Writes the settings of a backup file to the device, after a preview</extracomment>
        <translation>Wiederherstellen…</translation>
    </message>
</context>
<context>
    <name>StatusTexts</name>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Connected to %1: %2</source>
        <extracomment>%1 is the port, %2 the device type</extracomment>
        <translation>Verbunden mit %1: %2</translation>
    </message>
    <message>
        <source>Connected to %1: %2, firmware %3</source>
        <extracomment>%1 is the port, %2 the device type, %3 its firmware version</extracomment>
        <translation>Verbunden mit %1: %2, Firmware %3</translation>
    </message>
    <message>
        <source>No permission to open %1: add yourself to the dialout group (sudo usermod -aG dialout $USER), then log out and back in</source>
        <extracomment>%1 is the port; keep the command in brackets as it stands</extracomment>
        <translation>Keine Berechtigung, %1 zu öffnen: sich selbst der Gruppe dialout hinzufügen (sudo usermod -aG dialout $USER), dann ab- und wieder anmelden</translation>
    </message>
    <message>
        <source>%1 is in use by another program (ModemManager, a terminal, a second Setup Zelvo): close it, or wait a few seconds, then press Connect</source>
        <extracomment>%1 is the port; Connect is the toolbar&apos;s button: use its translation</extracomment>
        <translation>%1 wird von einem anderen Programm belegt (ModemManager, ein Terminal, ein zweites Setup Zelvo): dieses schließen oder einige Sekunden warten, dann „Verbinden“ drücken</translation>
    </message>
    <message>
        <source>%1 is gone: plug the device in and press 🔄 to refresh the port list</source>
        <extracomment>%1 is the port; 🔄 is the toolbar&apos;s button that refreshes the port list</extracomment>
        <translation>%1 ist nicht mehr vorhanden: das Gerät anschließen und mit 🔄 die Schnittstellenliste aktualisieren</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <extracomment>%1 is the port, %2 the system&apos;s reason</extracomment>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>No answer from %1: the wrong port, or a board still starting (wait a few seconds, then press Connect)</source>
        <extracomment>%1 is the port; Connect is the toolbar&apos;s button: use its translation</extracomment>
        <translation>Keine Antwort von %1: die falsche Schnittstelle oder ein Gerät, das noch startet (einige Sekunden warten, dann „Verbinden“ drücken)</translation>
    </message>
    <message>
        <source>The device on %1 is not a %2: it reports &apos;%3&apos;</source>
        <extracomment>%1 is the port, %2 the expected device type, %3 the type the device reported</extracomment>
        <translation>Das Gerät an %1 ist kein %2: es meldet „%3“</translation>
    </message>
    <message>
        <source>Lost %1 while connecting: %2</source>
        <extracomment>%1 is the port, %2 the system&apos;s reason</extracomment>
        <translation>Verbindung zu %1 beim Verbindungsaufbau verloren: %2</translation>
    </message>
    <message>
        <source>Uploading firmware…</source>
        <translation>Firmware wird hochgeladen …</translation>
    </message>
    <message>
        <source>Running %1…</source>
        <extracomment>%1 is the test&apos;s name (&quot;Walk Test&quot;)</extracomment>
        <translation>%1 läuft …</translation>
    </message>
    <message>
        <source>Device stopped answering</source>
        <translation>Das Gerät antwortet nicht mehr</translation>
    </message>
    <message>
        <source>Device stopped answering (%1)</source>
        <extracomment>%1 is the system&apos;s reason</extracomment>
        <translation>Das Gerät antwortet nicht mehr (%1)</translation>
    </message>
    <message>
        <source>Device rebooting: press Reconnect when back</source>
        <extracomment>Reconnect when back is the button beside this text: use its translation</extracomment>
        <translation>Das Gerät startet neu: „Verbinden, sobald zurück“ drücken</translation>
    </message>
    <message>
        <source>Device installing the new firmware: press Reconnect when back</source>
        <extracomment>Reconnect when back is the button beside this text: use its translation</extracomment>
        <translation>Das Gerät installiert die neue Firmware: „Verbinden, sobald zurück“ drücken</translation>
    </message>
    <message>
        <source>%1 is gone; after an install the device may come back under another name: press Reconnect when back or 🔄</source>
        <extracomment>%1 is the port; Reconnect when back is the button beside this text, 🔄 the toolbar&apos;s button that refreshes the port list: use their translations</extracomment>
        <translation>%1 ist nicht mehr vorhanden; nach einer Installation kann das Gerät unter einem anderen Namen zurückkommen: „Verbinden, sobald zurück“ oder 🔄 drücken</translation>
    </message>
    <message>
        <source>%1 — saved to flash; left unchanged on the device: %2</source>
        <extracomment>%1 is the connection&apos;s text (&quot;Connected to ttyACM0: StationZelvo, firmware 2.4.1&quot;), %2 the form&apos;s labels of the settings the save did not send, without colons (&quot;Password&quot;)</extracomment>
        <translation>%1 — im Flash gespeichert; auf dem Gerät unverändert: %2</translation>
    </message>
    <message>
        <source>Uploading firmware: %1 of %2 KiB</source>
        <extracomment>%1 and %2 are the image&apos;s KiB sent so far and in all</extracomment>
        <translation>Firmware wird hochgeladen: %1 von %2 KiB</translation>
    </message>
    <message>
        <source>Uploading firmware: %1 of %2 KiB, %3 left</source>
        <extracomment>%1 and %2 are the image&apos;s KiB sent so far and in all, %3 the time the rest takes (&quot;3 min 10 s&quot;)</extracomment>
        <translation>Firmware wird hochgeladen: %1 von %2 KiB, noch %3</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <extracomment>A time of hours and minutes: %1 hours, %2 minutes</extracomment>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <extracomment>A time of minutes and seconds: %1 minutes, %2 seconds</extracomment>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 s</source>
        <extracomment>A time of seconds</extracomment>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>Waiting for %1 to come back…</source>
        <extracomment>%1 is the port the device had</extracomment>
        <translation>Warten, bis %1 zurück ist …</translation>
    </message>
    <message>
        <source>%1 did not come back within %2 s: %3</source>
        <extracomment>%1 is the port the device had, %2 how long the window waited, %3 why the last look failed</extracomment>
        <translation>%1 ist nicht innerhalb von %2 s zurückgekommen: %3</translation>
    </message>
    <message>
        <source>the system does not list it</source>
        <extracomment>Why a device did not come back: the system lists no port of it</extracomment>
        <translation>das System führt es nicht auf</translation>
    </message>
    <message>
        <source>no answer to the type query</source>
        <extracomment>Why a device did not come back: its port is there, but nothing answered the type query</extracomment>
        <translation>keine Antwort auf die Typabfrage</translation>
    </message>
    <message>
        <source>it reports &apos;%1&apos;</source>
        <extracomment>Why a device did not come back: another device answered on its port; %1 is its type</extracomment>
        <translation>es meldet „%1“</translation>
    </message>
    <message>
        <source>Running %1, as uploaded</source>
        <extracomment>%1 is the firmware version the device reports, the one in the uploaded image&apos;s header</extracomment>
        <translation>Läuft mit %1, wie hochgeladen</translation>
    </message>
    <message>
        <source>The device runs %1, not %2 from the image</source>
        <extracomment>%1 is the version the device reports, %2 the version in the uploaded image&apos;s header</extracomment>
        <translation>Das Gerät läuft mit %1, nicht mit %2 aus dem Abbild</translation>
    </message>
    <message>
        <source>Drop one firmware file</source>
        <extracomment>Several files or a folder were dropped on the Firmware Update tab</extracomment>
        <translation>Eine einzelne Firmware-Datei ablegen</translation>
    </message>
    <message>
        <source>The device did not restart after the upload; it still runs %1</source>
        <extracomment>%1 is the firmware version the device reports; it kept answering after the upload</extracomment>
        <translation>Das Gerät ist nach dem Hochladen nicht neu gestartet; es läuft weiter mit %1</translation>
    </message>
    <message>
        <source>%1 refused the connection: is ser2net running there, and is this its port?</source>
        <extracomment>%1 is HOST:PORT of the URL; ser2net is the program that serves the station&apos;s port</extracomment>
        <translation>%1 hat die Verbindung abgelehnt: läuft dort ser2net, und ist das sein Port?</translation>
    </message>
    <message>
        <source>%1: cannot resolve %2: check the host&apos;s name, or give its address</source>
        <extracomment>%1 is the URL, %2 its host name</extracomment>
        <translation>%1: %2 lässt sich nicht auflösen: den Namen des Rechners prüfen oder seine Adresse angeben</translation>
    </message>
    <message>
        <source>No connection to %1 within %2 s: is the host up, and the tunnel or VPN to it?</source>
        <extracomment>%1 is HOST:PORT, %2 the seconds waited; the tunnel or VPN is the way to the remote site</extracomment>
        <translation>Keine Verbindung zu %1 innerhalb von %2 s: läuft der Rechner, und steht der Tunnel oder das VPN zu ihm?</translation>
    </message>
    <message>
        <source>%1: another client is using this ser2net port: close it, or wait a few seconds, then press Connect</source>
        <extracomment>%1 is the URL; Connect is the toolbar&apos;s button: use its translation</extracomment>
        <translation>%1: ein anderer Client nutzt diesen ser2net-Port: ihn schließen oder einige Sekunden warten, dann „Verbinden“ drücken</translation>
    </message>
    <message>
        <source>%1: ser2net cannot open its device (%2): is the station plugged in there?</source>
        <extracomment>%1 is the URL, %2 ser2net&apos;s own line</extracomment>
        <translation>%1: ser2net kann sein Gerät nicht öffnen (%2): ist die Station dort angeschlossen?</translation>
    </message>
</context>
<context>
    <name>TestProgressDialog</name>
    <message>
        <source>Hardware Test</source>
        <translation>Hardwaretest</translation>
    </message>
    <message>
        <source>Running %1...</source>
        <extracomment>%1 is the test&apos;s name (&quot;Walk Test&quot;)</extracomment>
        <translation>%1 läuft …</translation>
    </message>
    <message>
        <source>Please wait, testing hardware...</source>
        <translation>Bitte warten, die Hardware wird getestet …</translation>
    </message>
    <message>
        <source>Seconds elapsed</source>
        <extracomment>The progress bar&apos;s name for screen readers</extracomment>
        <translation>Vergangene Sekunden</translation>
    </message>
    <message>
        <source>%v / %m seconds</source>
        <extracomment>The progress bar&apos;s text: keep %v (seconds elapsed) and %m (the test&apos;s time-out in seconds)</extracomment>
        <translation>%v / %m Sekunden</translation>
    </message>
</context>
<context>
    <name>UploadOrchestrator</name>
    <message>
        <source>Uploading...</source>
        <translation>Wird hochgeladen …</translation>
    </message>
    <message>
        <source>Upload successful!</source>
        <translation>Upload erfolgreich!</translation>
    </message>
    <message>
        <source>Upload failed</source>
        <translation>Upload fehlgeschlagen</translation>
    </message>
    <message>
        <source>Uploading... %1%</source>
        <extracomment>%1 is the percentage the device reported</extracomment>
        <translation>Wird hochgeladen … %1 %</translation>
    </message>
    <message>
        <source>Confirm</source>
        <extracomment>Title of a box that asks Yes or No</extracomment>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>A firmware upload is in progress. Quit anyway? The device keeps its old firmware.</source>
        <translation>Ein Firmware-Upload läuft. Trotzdem beenden? Das Gerät behält seine bisherige Firmware.</translation>
    </message>
</context>
</TS>
