#Requires -RunAsAdministrator
<#
.SYNOPSIS
Registers the event source "VeltraneID ZLG", so that the Event Viewer can show the texts of the provider's events.

.DESCRIPTION
The provider does this by itself when it runs in the logon screen. Inside a credential prompt it runs as an ordinary
user, who may not, and it then asks for this script in EventSourceRegistration.log.

.PARAMETER DllPath
The installed VeltraneIdCredProv.dll.
#>
param([string] $DllPath = "$env:ProgramW6432\VeltraneID\VeltraneIdCredProv.dll")

$ErrorActionPreference = 'Stop'
$dll = (Resolve-Path -LiteralPath $DllPath).ProviderPath
$key = 'HKLM:\SYSTEM\CurrentControlSet\Services\EventLog\Application\VeltraneID ZLG'

if (-not (Test-Path -LiteralPath $key)) { New-Item -Path $key | Out-Null }
Set-ItemProperty -LiteralPath $key -Name EventMessageFile -Type ExpandString -Value $dll
Set-ItemProperty -LiteralPath $key -Name CategoryMessageFile -Type ExpandString -Value $dll
Set-ItemProperty -LiteralPath $key -Name TypesSupported -Type DWord -Value 7
Set-ItemProperty -LiteralPath $key -Name CategoryCount -Type DWord -Value 4
Write-Output "The event source 'VeltraneID ZLG' now takes its texts from $dll."
