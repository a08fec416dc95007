@echo off
rem The player on the bundled demo reader: starts the demo reader on
rem 127.0.0.1:4242, then the player with this file's arguments, and stops the
rem reader when the player ends. A double-click opens the player's page in
rem the browser; "demo.cmd -terminal" reads in the console.
setlocal
set "here=%~dp0"
set "runfile=%TEMP%\player-demo-reader-%RANDOM%%RANDOM%.run"
if exist "%runfile%" del "%runfile%"

rem The reader writes its run file once it takes connections, and ends when
rem the file is removed.
start "" /b "%here%demo-reader.exe" -listen 127.0.0.1:4242 -hostkey "%here%demo-reader-host-key" -runfile "%runfile%" >nul
set /a waited=0
:wait
if exist "%runfile%" goto started
if %waited% geq 15 goto failed
rem One second: ping waits that long between its two echoes.
ping -n 2 127.0.0.1 >nul
set /a waited+=1
goto wait

:failed
echo Der Demo-Leser ist nicht gestartet. Belegt schon ein anderes Programm den Port 4242? 1>&2
exit /b 1

:started
"%here%player.exe" %*
set "status=%errorlevel%"
del "%runfile%" 2>nul
exit /b %status%
