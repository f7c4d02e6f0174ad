<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Setup Zelvo</source>
        <translation type="vanished">Über Setup Zelvo</translation>
    </message>
    <message>
        <source>Version %1</source>
        <extracomment>%1 is the program&apos;s version number</extracomment>
        <translation type="vanished">Version %1</translation>
    </message>
    <message>
        <source>Configuration tool for Zelvo devices</source>
        <translation type="vanished">Konfigurationswerkzeug für Zelvo-Geräte</translation>
    </message>
    <message>
        <source>Setup Zelvo authors</source>
        <extracomment>The holder of the rights, after the sign and the year</extracomment>
        <translation type="vanished">Autoren von Setup Zelvo</translation>
    </message>
    <message>
        <source>Licensed under the MIT License</source>
        <translation type="vanished">Lizenziert unter der MIT-Lizenz</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="vanished">Schließen</translation>
    </message>
</context>
<context>
    <name>ConfigTab</name>
    <message>
        <source>Unsupported device: %1</source>
        <extracomment>%1 is the type the device reported</extracomment>
        <translation type="vanished">Nicht unterstütztes Gerät: %1</translation>
    </message>
</context>
<context>
    <name>DebugTab</name>
    <message>
        <source>Debug console</source>
        <extracomment>The console&apos;s name for screen readers</extracomment>
        <translation type="vanished">Debug-Konsole</translation>
    </message>
    <message>
        <source>Enable Debug Logging</source>
        <translation type="vanished">Debug-Protokoll aktivieren</translation>
    </message>
    <message>
        <source>🗑️ Clear</source>
        <extracomment>Clears the console: keep the leading emoji and its space</extracomment>
        <translation type="vanished">🗑️ Leeren</translation>
    </message>
    <message>
        <source>Clear console</source>
        <translation type="vanished">Konsole leeren</translation>
    </message>
</context>
<context>
    <name>DemoDevices</name>
    <message>
        <source>Simulated StationZelvo</source>
        <extracomment>The description of a simulated device&apos;s port, in the port list&apos;s tool tip</extracomment>
        <translation type="vanished">StationZelvo (simuliert)</translation>
    </message>
    <message>
        <source>Setup Zelvo demo</source>
        <extracomment>The manufacturer of a simulated device&apos;s port, in the port list&apos;s tool tip</extracomment>
        <translation type="vanished">Demo von Setup Zelvo</translation>
    </message>
</context>
<context>
    <name>DemoWindow</name>
    <message>
        <source>Setup Zelvo (simulated device)</source>
        <extracomment>The demo&apos;s window title, so that no picture of it is taken for a real station</extracomment>
        <translation type="vanished">Setup Zelvo (simuliertes Gerät)</translation>
    </message>
</context>
<context>
    <name>HardwareTestTab</name>
    <message>
        <source>GPIO state is saved before and restored after the test.</source>
        <translation type="vanished">Der Zustand der GPIOs wird vor dem Test gesichert und danach wiederhergestellt.</translation>
    </message>
    <message>
        <source>Walk Test</source>
        <extracomment>Name of a diagnostic scenario: all outputs switched on one after the other, then off</extracomment>
        <translation type="vanished">Durchlauftest</translation>
    </message>
    <message>
        <source>Sequentially activate all relays (1-72) and inhibits (1-6) with 100ms delay, pause 2s, then sequentially deactivate all.</source>
        <translation type="vanished">Schaltet alle Relais (1–72) und Inhibit-Ausgänge (1–6) im Abstand von 100 ms nacheinander ein, wartet 2 s und schaltet dann alle nacheinander wieder aus.</translation>
    </message>
    <message>
        <source>Step Test</source>
        <extracomment>Name of a diagnostic scenario: one output on at a time</extracomment>
        <translation type="vanished">Einzelschalttest</translation>
    </message>
    <message>
        <source>Activate each GPIO one at a time (only one active at any moment). Sequence: relays 1-72, then inhibits 1-6, with 100ms delay per GPIO.</source>
        <translation type="vanished">Schaltet jeden GPIO einzeln ein (immer nur einer aktiv). Reihenfolge: Relais 1–72, dann Inhibit-Ausgänge 1–6, 100 ms je GPIO.</translation>
    </message>
    <message>
        <source>Test Log</source>
        <translation type="vanished">Testprotokoll</translation>
    </message>
    <message>
        <source>Test log</source>
        <extracomment>The test log&apos;s name for screen readers</extracomment>
        <translation type="vanished">Testprotokoll</translation>
    </message>
    <message>
        <source>Run %1</source>
        <extracomment>%1 is the test&apos;s name (&quot;Walk Test&quot;)</extracomment>
        <translation type="vanished">%1 starten</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>No device found</source>
        <extracomment>The only entry of the port list when the system lists no serial port</extracomment>
        <translation type="vanished">Kein Gerät gefunden</translation>
    </message>
    <message>
        <source>Connect</source>
        <extracomment>The toolbar&apos;s button; the status bar&apos;s advice names it too (&quot;press Connect&quot;)</extracomment>
        <translation type="vanished">Verbinden</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="vanished">Trennen</translation>
    </message>
    <message>
        <source>⚙️ Configuration</source>
        <extracomment>Tab label: keep the leading emoji and its space</extracomment>
        <translation type="vanished">⚙️ Konfiguration</translation>
    </message>
    <message>
        <source>Configuration</source>
        <extracomment>The Configuration tab&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Konfiguration</translation>
    </message>
    <message>
        <source>📦 Firmware Update</source>
        <extracomment>Tab label: keep the leading emoji and its space</extracomment>
        <translation type="vanished">📦 Firmware-Update</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>The Firmware Update tab&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Firmware-Update</translation>
    </message>
    <message>
        <source>🐛 Debug</source>
        <extracomment>Tab label: keep the leading emoji and its space</extracomment>
        <translation type="vanished">🐛 Debug</translation>
    </message>
    <message>
        <source>Debug</source>
        <extracomment>The Debug tab&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Debug</translation>
    </message>
    <message>
        <source>A firmware upload is in progress. Quit anyway? The device keeps its old firmware.</source>
        <translation type="vanished">Ein Firmware-Upload läuft. Trotzdem beenden? Das Gerät behält seine bisherige Firmware.</translation>
    </message>
    <message>
        <source>A hardware test is running. Quit anyway?</source>
        <translation type="vanished">Ein Hardwaretest läuft. Trotzdem beenden?</translation>
    </message>
    <message>
        <source>Confirm</source>
        <extracomment>Title of a box that asks Yes or No</extracomment>
        <translation type="vanished">Bestätigen</translation>
    </message>
    <message>
        <source>Help</source>
        <extracomment>The menu bar&apos;s only menu</extracomment>
        <translation type="vanished">Hilfe</translation>
    </message>
    <message>
        <source>About</source>
        <extracomment>The Help menu&apos;s entry that opens the About dialog</extracomment>
        <translation type="vanished">Über Setup Zelvo</translation>
    </message>
    <message>
        <source>Device</source>
        <extracomment>The toolbar&apos;s title, shown where the desktop lists toolbars</extracomment>
        <translation type="vanished">Gerät</translation>
    </message>
    <message>
        <source>Device:</source>
        <extracomment>Label of the port list in the toolbar</extracomment>
        <translation type="vanished">Gerät:</translation>
    </message>
    <message>
        <source>Serial port</source>
        <extracomment>The port list&apos;s name for screen readers</extracomment>
        <translation type="vanished">Serielle Schnittstelle</translation>
    </message>
    <message>
        <source>Refresh port list</source>
        <extracomment>Tool tip and screen reader name of the 🔄 button</extracomment>
        <translation type="vanished">Schnittstellenliste aktualisieren</translation>
    </message>
    <message>
        <source>Unsupported Device</source>
        <extracomment>%1 is the type the device reported (empty when it did not answer), %2 the supported type</extracomment>
        <translation type="vanished">Nicht unterstütztes Gerät</translation>
    </message>
    <message>
        <source>Device type &apos;%1&apos; is not supported.
Expected: %2</source>
        <translation type="vanished">Gerätetyp „%1“ wird nicht unterstützt.
Erwartet: %2</translation>
    </message>
    <message>
        <source>Connection Error</source>
        <translation type="vanished">Verbindungsfehler</translation>
    </message>
    <message>
        <source>Uploading...</source>
        <translation type="vanished">Wird hochgeladen …</translation>
    </message>
    <message>
        <source>Upload successful!</source>
        <translation type="vanished">Upload erfolgreich!</translation>
    </message>
    <message>
        <source>Upload failed</source>
        <translation type="vanished">Upload fehlgeschlagen</translation>
    </message>
    <message>
        <source>Uploading... %1%</source>
        <extracomment>%1 is the percentage the device reported</extracomment>
        <translation type="vanished">Wird hochgeladen … %1 %</translation>
    </message>
    <message>
        <source>🔧 Hardware Test</source>
        <extracomment>Tab label: keep the leading emoji and its space</extracomment>
        <translation type="vanished">🔧 Hardwaretest</translation>
    </message>
    <message>
        <source>Hardware Test</source>
        <extracomment>The Hardware Test tab&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Hardwaretest</translation>
    </message>
    <message>
        <source>Test Failed</source>
        <translation type="vanished">Test fehlgeschlagen</translation>
    </message>
    <message>
        <source>Device did not acknowledge test start.</source>
        <translation type="vanished">Das Gerät hat den Start des Tests nicht bestätigt.</translation>
    </message>
    <message>
        <source>Test Timeout</source>
        <translation type="vanished">Zeitüberschreitung beim Test</translation>
    </message>
    <message numerus="yes">
        <source>Device did not respond within %n seconds.</source>
        <translation type="vanished">
            <numerusform>Das Gerät hat nicht innerhalb von %n Sekunde geantwortet.</numerusform>
            <numerusform>Das Gerät hat nicht innerhalb von %n Sekunden geantwortet.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NoDeviceWidget</name>
    <message>
        <source>Please connect a device</source>
        <translation type="vanished">Bitte ein Gerät verbinden</translation>
    </message>
    <message>
        <source>No device</source>
        <extracomment>The placeholder&apos;s 🔌 sign, for screen readers</extracomment>
        <translation type="vanished">Kein Gerät</translation>
    </message>
</context>
<context>
    <name>OTATab</name>
    <message>
        <source>Unknown</source>
        <translation type="vanished">Unbekannt</translation>
    </message>
    <message>
        <source>No metadata</source>
        <translation type="vanished">Keine Metadaten</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <extracomment>The image&apos;s version could not be read; %1 is the system&apos;s reason</extracomment>
        <translation type="vanished">Fehler: %1</translation>
    </message>
    <message>
        <source>Binary Files (*.bin);;All Files (*)</source>
        <extracomment>The file dialog&apos;s filters: keep the patterns in brackets and the &quot;;;&quot; between the two</extracomment>
        <translation type="vanished">Binärdateien (*.bin);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Select Firmware File</source>
        <translation type="vanished">Firmware-Datei auswählen</translation>
    </message>
    <message>
        <source>Firmware Selection</source>
        <translation type="vanished">Firmware-Auswahl</translation>
    </message>
    <message>
        <source>No file selected</source>
        <translation type="vanished">Keine Datei ausgewählt</translation>
    </message>
    <message>
        <source>📁 Select Firmware</source>
        <extracomment>Button that opens the file dialog: keep the leading emoji and its space</extracomment>
        <translation type="vanished">📁 Firmware auswählen</translation>
    </message>
    <message>
        <source>Select Firmware</source>
        <extracomment>The 📁 button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Firmware auswählen</translation>
    </message>
    <message>
        <source>Not connected</source>
        <extracomment>Shown for the device&apos;s firmware version until a device is connected</extracomment>
        <translation type="vanished">Nicht verbunden</translation>
    </message>
    <message>
        <source>Current Version:</source>
        <extracomment>Form label: the firmware version the device runs</extracomment>
        <translation type="vanished">Aktuelle Version:</translation>
    </message>
    <message>
        <source>N/A</source>
        <extracomment>Shown for the chosen image&apos;s version until an image is chosen (&quot;not available&quot;)</extracomment>
        <translation type="vanished">k. A.</translation>
    </message>
    <message>
        <source>New Version:</source>
        <extracomment>Form label: the version of the chosen firmware image</extracomment>
        <translation type="vanished">Neue Version:</translation>
    </message>
    <message>
        <source>Firmware Upload</source>
        <translation type="vanished">Firmware-Upload</translation>
    </message>
    <message>
        <source>⚡ Upload Firmware</source>
        <extracomment>Starts the upload; its progress is shown after it, &quot;(50%)&quot;: keep the leading emoji and its space</extracomment>
        <translation type="vanished">⚡ Firmware hochladen</translation>
    </message>
    <message>
        <source>Upload Firmware</source>
        <extracomment>The ⚡ button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Firmware hochladen</translation>
    </message>
    <message>
        <source>Upload Logs</source>
        <translation type="vanished">Upload-Protokoll</translation>
    </message>
    <message>
        <source>Upload log</source>
        <extracomment>The upload log&apos;s name for screen readers</extracomment>
        <translation type="vanished">Upload-Protokoll</translation>
    </message>
    <message>
        <source>Ready</source>
        <extracomment>The upload&apos;s state while none runs</extracomment>
        <translation type="vanished">Bereit</translation>
    </message>
</context>
<context>
    <name>PortTooltip</name>
    <message>
        <source>Description: %1</source>
        <translation type="vanished">Beschreibung: %1</translation>
    </message>
    <message>
        <source>Manufacturer: %1</source>
        <translation type="vanished">Hersteller: %1</translation>
    </message>
    <message>
        <source>USB ID: %1:%2 (vendor:product)</source>
        <extracomment>%1 is the USB vendor id, %2 the product id, both in hexadecimal</extracomment>
        <translation type="vanished">USB-ID: %1:%2 (Hersteller:Produkt)</translation>
    </message>
    <message>
        <source>USB vendor ID: %1</source>
        <translation type="vanished">USB-Hersteller-ID: %1</translation>
    </message>
    <message>
        <source>USB product ID: %1</source>
        <translation type="vanished">USB-Produkt-ID: %1</translation>
    </message>
    <message>
        <source>Serial number: %1</source>
        <translation type="vanished">Seriennummer: %1</translation>
    </message>
    <message>
        <source>The system gives no details of this port</source>
        <translation type="vanished">Das System nennt keine Angaben zu dieser Schnittstelle</translation>
    </message>
</context>
<context>
    <name>ProgressButton</name>
    <message>
        <source>%1 (%2%)</source>
        <extracomment>A button&apos;s text with its progress: %1 is the text, %2 the percentage</extracomment>
        <translation type="vanished">%1 (%2 %)</translation>
    </message>
</context>
<context>
    <name>StationZelvoWidget</name>
    <message>
        <source>Error</source>
        <translation type="vanished">Fehler</translation>
    </message>
    <message>
        <source>Success</source>
        <translation type="vanished">Erfolg</translation>
    </message>
    <message>
        <source>Confirm</source>
        <extracomment>Title of a box that asks Yes or No</extracomment>
        <translation type="vanished">Bestätigen</translation>
    </message>
    <message>
        <source>Not connected to device</source>
        <translation type="vanished">Nicht mit dem Gerät verbunden</translation>
    </message>
    <message>
        <source>Failed to save configuration:
%1</source>
        <extracomment>%1 is why: a field&apos;s fault, the device&apos;s refusal or the system&apos;s reason</extracomment>
        <translation type="vanished">Die Konfiguration konnte nicht gespeichert werden:
%1</translation>
    </message>
    <message>
        <source>Device Information</source>
        <translation type="vanished">Geräteinformationen</translation>
    </message>
    <message>
        <source>Not connected</source>
        <extracomment>Shown for the firmware version until the device&apos;s configuration is read</extracomment>
        <translation type="vanished">Nicht verbunden</translation>
    </message>
    <message>
        <source>Firmware Version:</source>
        <extracomment>Form label: the firmware version the device runs</extracomment>
        <translation type="vanished">Firmware-Version:</translation>
    </message>
    <message>
        <source>Interface Mode</source>
        <translation type="vanished">Schnittstellenmodus</translation>
    </message>
    <message>
        <source>Network Configuration</source>
        <translation type="vanished">Netzwerkkonfiguration</translation>
    </message>
    <message>
        <source>192.168.1.100</source>
        <extracomment>Placeholder, an example value: an IPv4 address in the usual dotted form</extracomment>
        <translation type="vanished">192.168.1.100</translation>
    </message>
    <message>
        <source>192.168.1.1</source>
        <extracomment>Placeholder, an example value: an IPv4 address in the usual dotted form</extracomment>
        <translation type="vanished">192.168.1.1</translation>
    </message>
    <message>
        <source>255.255.255.0</source>
        <extracomment>Placeholder, an example value: a netmask in the usual dotted form</extracomment>
        <translation type="vanished">255.255.255.0</translation>
    </message>
    <message>
        <source>28050</source>
        <extracomment>Placeholder, an example value: a TCP port number, digits only</extracomment>
        <translation type="vanished">28050</translation>
    </message>
    <message>
        <source>MQTT Configuration</source>
        <translation type="vanished">MQTT-Konfiguration</translation>
    </message>
    <message>
        <source>192.168.1.50:1883</source>
        <extracomment>Placeholder, an example value: the broker&apos;s address and port</extracomment>
        <translation type="vanished">192.168.1.50:1883</translation>
    </message>
    <message>
        <source>antenna_box</source>
        <extracomment>Placeholder, an example value: an MQTT client ID (no spaces)</extracomment>
        <translation type="vanished">antennen_box</translation>
    </message>
    <message>
        <source>username</source>
        <extracomment>Placeholder of the MQTT user name field</extracomment>
        <translation type="vanished">Benutzername</translation>
    </message>
    <message>
        <source>password</source>
        <extracomment>Placeholder of the MQTT password field</extracomment>
        <translation type="vanished">Passwort</translation>
    </message>
    <message>
        <source>Mode</source>
        <extracomment>A field&apos;s name: the interface mode, MOAS or MQTT</extracomment>
        <translation type="vanished">Modus</translation>
    </message>
    <message>
        <source>Failed to set mode</source>
        <translation type="vanished">Der Modus konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>MOAS Transport</source>
        <extracomment>A field&apos;s name: how MOAS reaches the device, over USB or TCP</extracomment>
        <translation type="vanished">MOAS-Transport</translation>
    </message>
    <message>
        <source>Failed to set transport</source>
        <translation type="vanished">Der MOAS-Transport konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>DHCP</source>
        <extracomment>A field&apos;s name: the check box that lets DHCP assign the address</extracomment>
        <translation type="vanished">DHCP</translation>
    </message>
    <message>
        <source>Failed to set DHCP</source>
        <translation type="vanished">DHCP konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>IP Address</source>
        <extracomment>A field&apos;s name: the device&apos;s static IPv4 address</extracomment>
        <translation type="vanished">IP-Adresse</translation>
    </message>
    <message>
        <source>Failed to set IP</source>
        <translation type="vanished">Die IP-Adresse konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Gateway</source>
        <extracomment>A field&apos;s name: the network&apos;s default gateway</extracomment>
        <translation type="vanished">Gateway</translation>
    </message>
    <message>
        <source>Failed to set gateway</source>
        <translation type="vanished">Das Gateway konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Netmask</source>
        <extracomment>A field&apos;s name: the network&apos;s subnet mask</extracomment>
        <translation type="vanished">Netzmaske</translation>
    </message>
    <message>
        <source>Failed to set netmask</source>
        <translation type="vanished">Die Netzmaske konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>TCP Port</source>
        <extracomment>A field&apos;s name: the TCP port the device listens on</extracomment>
        <translation type="vanished">TCP-Port</translation>
    </message>
    <message>
        <source>Failed to set port</source>
        <translation type="vanished">Der TCP-Port konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>MQTT Broker</source>
        <extracomment>A field&apos;s name: the MQTT broker&apos;s address</extracomment>
        <translation type="vanished">MQTT-Broker</translation>
    </message>
    <message>
        <source>Failed to set MQTT broker</source>
        <translation type="vanished">Der MQTT-Broker konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Client ID</source>
        <extracomment>A field&apos;s name: the MQTT client ID</extracomment>
        <translation type="vanished">Client-ID</translation>
    </message>
    <message>
        <source>Failed to set MQTT client</source>
        <translation type="vanished">Die MQTT-Client-ID konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Username</source>
        <extracomment>A field&apos;s name: the MQTT user name</extracomment>
        <translation type="vanished">Benutzername</translation>
    </message>
    <message>
        <source>Failed to set MQTT user</source>
        <translation type="vanished">Der MQTT-Benutzername konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Password</source>
        <extracomment>A field&apos;s name: the MQTT password</extracomment>
        <translation type="vanished">Passwort</translation>
    </message>
    <message>
        <source>Failed to set MQTT password</source>
        <translation type="vanished">Das MQTT-Passwort konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>%1:</source>
        <extracomment>A form row&apos;s label: %1 is the field&apos;s name (&quot;Mode&quot;)</extracomment>
        <translation type="vanished">%1:</translation>
    </message>
    <message>
        <source>💾 Save to Flash</source>
        <extracomment>Saves the settings in the device&apos;s flash memory: keep the leading emoji and its space</extracomment>
        <translation type="vanished">💾 Im Flash speichern</translation>
    </message>
    <message>
        <source>🔄 Reset to Defaults</source>
        <extracomment>Keep the leading emoji and its space</extracomment>
        <translation type="vanished">🔄 Auf Standardwerte zurücksetzen</translation>
    </message>
    <message>
        <source>⚡ Reboot Device</source>
        <extracomment>Keep the leading emoji and its space</extracomment>
        <translation type="vanished">⚡ Gerät neu starten</translation>
    </message>
    <message>
        <source>Save to Flash</source>
        <extracomment>The 💾 button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Im Flash speichern</translation>
    </message>
    <message>
        <source>Reset to Defaults</source>
        <extracomment>The 🔄 button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Auf Standardwerte zurücksetzen</translation>
    </message>
    <message>
        <source>Reboot Device</source>
        <extracomment>The ⚡ button&apos;s name for screen readers: its label without the emoji</extracomment>
        <translation type="vanished">Gerät neu starten</translation>
    </message>
    <message>
        <source>Failed to read configuration</source>
        <translation type="vanished">Die Konfiguration konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>%1 must not contain &apos;;&apos; or line breaks</source>
        <extracomment>%1 is the field&apos;s name (&quot;IP Address&quot;)</extracomment>
        <translation type="vanished">%1 darf weder „;“ noch Zeilenumbrüche enthalten</translation>
    </message>
    <message>
        <source>Saving Configuration</source>
        <translation type="vanished">Konfiguration wird gespeichert</translation>
    </message>
    <message>
        <source>Sending configuration to device...</source>
        <translation type="vanished">Die Konfiguration wird an das Gerät gesendet …</translation>
    </message>
    <message>
        <source>Saving to flash...</source>
        <translation type="vanished">Wird im Flash gespeichert …</translation>
    </message>
    <message>
        <source>Failed to save to flash</source>
        <translation type="vanished">Das Speichern im Flash ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Configuration saved to flash successfully</source>
        <translation type="vanished">Die Konfiguration wurde im Flash gespeichert</translation>
    </message>
    <message>
        <source>Reset configuration to defaults?</source>
        <translation type="vanished">Konfiguration auf Standardwerte zurücksetzen?</translation>
    </message>
    <message>
        <source>Configuration reset</source>
        <translation type="vanished">Die Konfiguration wurde zurückgesetzt</translation>
    </message>
    <message>
        <source>Failed to reset configuration</source>
        <translation type="vanished">Die Konfiguration konnte nicht zurückgesetzt werden</translation>
    </message>
    <message>
        <source>Reboot device?</source>
        <translation type="vanished">Gerät neu starten?</translation>
    </message>
    <message>
        <source>Failed to reboot device</source>
        <translation type="vanished">Das Gerät konnte nicht neu gestartet werden</translation>
    </message>
    <message>
        <source>Device rebooting...</source>
        <translation type="vanished">Das Gerät startet neu …</translation>
    </message>
</context>
<context>
    <name>StatusTexts</name>
    <message>
        <source>Disconnected</source>
        <translation type="vanished">Getrennt</translation>
    </message>
    <message>
        <source>Connected to %1: %2</source>
        <extracomment>%1 is the port, %2 the device type</extracomment>
        <translation type="vanished">Verbunden mit %1: %2</translation>
    </message>
    <message>
        <source>Connected to %1: %2, firmware %3</source>
        <extracomment>%1 is the port, %2 the device type, %3 its firmware version</extracomment>
        <translation type="vanished">Verbunden mit %1: %2, Firmware %3</translation>
    </message>
    <message>
        <source>No permission to open %1: add yourself to the dialout group (sudo usermod -aG dialout $USER), then log out and back in</source>
        <extracomment>%1 is the port; keep the command in brackets as it stands</extracomment>
        <translation type="vanished">Keine Berechtigung, %1 zu öffnen: sich selbst der Gruppe dialout hinzufügen (sudo usermod -aG dialout $USER), dann ab- und wieder anmelden</translation>
    </message>
    <message>
        <source>%1 is in use by another program (ModemManager, a terminal, a second Setup Zelvo): close it, or wait a few seconds, then press Connect</source>
        <extracomment>%1 is the port; Connect is the toolbar&apos;s button: use its translation</extracomment>
        <translation type="vanished">%1 wird von einem anderen Programm belegt (ModemManager, ein Terminal, ein zweites Setup Zelvo): dieses schließen oder einige Sekunden warten, dann „Verbinden“ drücken</translation>
    </message>
    <message>
        <source>%1 is gone: plug the device in and press 🔄 to refresh the port list</source>
        <extracomment>%1 is the port; 🔄 is the toolbar&apos;s button that refreshes the port list</extracomment>
        <translation type="vanished">%1 ist nicht mehr vorhanden: das Gerät anschließen und mit 🔄 die Schnittstellenliste aktualisieren</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <extracomment>%1 is the port, %2 the system&apos;s reason</extracomment>
        <translation type="vanished">%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>No answer from %1: the wrong port, or a board still starting (wait a few seconds, then press Connect)</source>
        <extracomment>%1 is the port; Connect is the toolbar&apos;s button: use its translation</extracomment>
        <translation type="vanished">Keine Antwort von %1: die falsche Schnittstelle oder ein Gerät, das noch startet (einige Sekunden warten, dann „Verbinden“ drücken)</translation>
    </message>
    <message>
        <source>The device on %1 is not a %2: it reports &apos;%3&apos;</source>
        <extracomment>%1 is the port, %2 the expected device type, %3 the type the device reported</extracomment>
        <translation type="vanished">Das Gerät an %1 ist kein %2: es meldet „%3“</translation>
    </message>
    <message>
        <source>Lost %1 while connecting: %2</source>
        <extracomment>%1 is the port, %2 the system&apos;s reason</extracomment>
        <translation type="vanished">Verbindung zu %1 beim Verbindungsaufbau verloren: %2</translation>
    </message>
    <message>
        <source>Uploading firmware…</source>
        <translation type="vanished">Firmware wird hochgeladen …</translation>
    </message>
    <message>
        <source>Running %1…</source>
        <extracomment>%1 is the test&apos;s name (&quot;Walk Test&quot;)</extracomment>
        <translation type="vanished">%1 läuft …</translation>
    </message>
    <message>
        <source>Device stopped answering</source>
        <translation type="vanished">Das Gerät antwortet nicht mehr</translation>
    </message>
    <message>
        <source>Device stopped answering (%1)</source>
        <extracomment>%1 is the system&apos;s reason</extracomment>
        <translation type="vanished">Das Gerät antwortet nicht mehr (%1)</translation>
    </message>
    <message>
        <source>Device rebooting: press Connect when it is back</source>
        <extracomment>Connect is the toolbar&apos;s button: use its translation</extracomment>
        <translation type="vanished">Das Gerät startet neu: „Verbinden“ drücken, sobald es wieder bereit ist</translation>
    </message>
</context>
<context>
    <name>TestProgressDialog</name>
    <message>
        <source>Hardware Test</source>
        <translation type="vanished">Hardwaretest</translation>
    </message>
    <message>
        <source>Running %1...</source>
        <extracomment>%1 is the test&apos;s name (&quot;Walk Test&quot;)</extracomment>
        <translation type="vanished">%1 läuft …</translation>
    </message>
    <message>
        <source>Please wait, testing hardware...</source>
        <translation type="vanished">Bitte warten, die Hardware wird getestet …</translation>
    </message>
    <message>
        <source>Seconds elapsed</source>
        <extracomment>The progress bar&apos;s name for screen readers</extracomment>
        <translation type="vanished">Vergangene Sekunden</translation>
    </message>
    <message>
        <source>%v / %m seconds</source>
        <extracomment>The progress bar&apos;s text: keep %v (seconds elapsed) and %m (the test&apos;s time-out in seconds)</extracomment>
        <translation type="vanished">%v / %m Sekunden</translation>
    </message>
</context>
</TS>
