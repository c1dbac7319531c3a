' Drives Kestrova.EncodeService as a script host does: every property, one
' file of each format, and the read-back of a rewritten symbology. The folder
' for the files is the first argument. The last line printed is the marker
' "kestrova-vbscript: ok" when every check held; the exit code counts failures.
Option Explicit

Dim folder, files, service, failures, extension, name, result
folder = WScript.Arguments(0)
Set files = CreateObject("Scripting.FileSystemObject")
Set service = CreateObject("Kestrova.EncodeService")
failures = 0

Sub Check(condition, what)
    If Not condition Then
        WScript.Echo "failed: " & what
        failures = failures + 1
    End If
End Sub

Check service.InitWorkspace() = 1, "InitWorkspace gives 1"
service.Symbology = 20
service.WhiteSpaceWidth = 10
service.BorderWidth = 4
service.OutputOptions = 4
service.RotateAngle = 90
service.TextAlign = 9
service.CharSize = 16
service.CharSet = "Arial"
service.CodedText = "KESTROVA"
service.Prefix = "No. "
service.Surfix = " kg"
service.ForeColor = &H800000&
service.BackColor = &HE0FFFF&

Check service.Symbology = 20, "Symbology reads back"
Check service.WhiteSpaceWidth = 10, "WhiteSpaceWidth reads back"
Check service.BorderWidth = 4, "BorderWidth reads back"
Check service.OutputOptions = 4, "OutputOptions reads back"
Check service.RotateAngle = 90, "RotateAngle reads back"
Check service.TextAlign = 9, "TextAlign reads back"
Check service.CharSize = 16, "CharSize reads back"
Check service.CharSet = "Arial", "CharSet reads back"
Check service.CodedText = "KESTROVA", "CodedText reads back"
Check service.Prefix = "No. ", "Prefix reads back"
Check service.Surfix = " kg", "Surfix reads back"
' The colours come back as unsigned 32-bit values, which Wine's VBScript
' compares only once converted.
Check CLng(service.ForeColor) = &H800000&, "ForeColor reads back"
Check CLng(service.BackColor) = &HE0FFFF&, "BackColor reads back"

For Each extension In Array("bmp", "gif", "png")
    name = files.BuildPath(folder, "label." & extension)
    If files.FileExists(name) Then files.DeleteFile name
    result = service.Encode2File(name)
    Check result = 1, "Encode2File gives 1 for " & name
    Check files.FileExists(name), name & " exists"
Next
Check service.FreeWorkspace() = 1, "FreeWorkspace gives 1"

' A symbology number out of range is encoded as Code 128 and reads back as 20.
service.InitWorkspace
service.Symbology = -1
service.CodedText = "ABC"
result = service.Encode2File(files.BuildPath(folder, "alias.png"))
Check result = 1, "Encode2File gives 1 for the alias"
Check service.Symbology = 20, "Symbology -1 reads back as 20 after encoding"
service.FreeWorkspace

If failures = 0 Then WScript.Echo "kestrova-vbscript: ok"
WScript.Quit failures
