# The Informs of the end-to-end test: what the routers send, and what Zabbix
# must then hold. Sourced by e2e.sh.
#
# inform_values NAME: fills the associative arrays SENT (parameter name ->
# value text the router sends) and STORED (parameter name -> the history
# value Zabbix must hold, "-" for a value the template discards) for the
# Inform NAME: "plain", "hostile" (quotes, backslashes, a line feed, tab,
# carriage return, UTF-8, units in a number, an empty number) or "later".
# TYPE holds the item value type each parameter must have.

IGD=InternetGatewayDevice

declare -A TYPE=(
  [$IGD.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.Uptime]=3
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.UL_MCS]=3
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.TX_Power]=0
  [$IGD.DeviceInfo.SoftwareVersion]=1
  [$IGD.WANDevice.1.X_TGT_WANNetConfigInfo.SINR2]=0
  [$IGD.WANDevice.1.X_TGT_WANNetConfigInfo.SINR1]=0
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.RSRP2]=0
  [$IGD.WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ]=0
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.RSRQ]=0
  [$IGD.LANDevice.1.LANHostConfigManagement.DHCPServerEnable]=3
  [$IGD.WEB_GUI.Network.LTE_Setting.Setting.Status]=1
  [$IGD.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ConnectionStatus]=1
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.RSRP1]=0
  [$IGD.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress]=1
  [$IGD.WEB_GUI.Overview.DeviceInfo.IMSI]=1
  [$IGD.WEB_GUI.Overview.DeviceInfo.IMEI]=1
  [$IGD.WANDevice.1.X_TGT_WANNetConfigInfo.EnodeBId]=1
  [$IGD.DeviceInfo.MemoryStatus.Free]=3
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.DL_MCS]=3
  [$IGD.Time.CurrentLocalTime]=1
  [$IGD.DeviceInfo.ProcessStatus.CPUUsage]=0
  [$IGD.WANDevice.1.X_TGT_WANNetConfigInfo.CellId]=1
  [$IGD.WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesSent]=3
  [$IGD.WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesReceived]=3
  [$IGD.WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsReceived]=3
  [$IGD.WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsSent]=3
  [$IGD.DeviceInfo.UpTime]=3
  [$IGD.DeviceInfo.X_TGT_IMSI]=1
  [$IGD.WEB_GUI.Network.Network_Mode.WANIPAddress]=1
  [$IGD.WEB_GUI.Network.ScanMode.Settings.PCILock]=1
  [$IGD.WEB_GUI.Overview.LTEStatus.DnsServer]=1
  [$IGD.DeviceInfo.HardwareVersion]=1
  [$IGD.DeviceInfo.Manufacturer]=1
  [$IGD.DeviceInfo.ManufacturerOUI]=1
  [$IGD.DeviceInfo.ModelName]=1
  [$IGD.DeviceInfo.ModelNumber]=1
  [$IGD.DeviceInfo.Description]=4
  [$IGD.DeviceInfo.ProductClass]=1
  [$IGD.DeviceInfo.SerialNumber]=1
  [$IGD.LANDevice.1.LANEthernetInterfaceConfig.1.Enable]=3
  [$IGD.LANDevice.1.LANEthernetInterfaceConfig.2.Enable]=3
  [$IGD.WANDevice.1.WANEthernetInterfaceConfig.Enable]=3
  [$IGD.WEB_GUI.Overview.LTEStatus.DL_DataRate_Current]=0
  [$IGD.WEB_GUI.Overview.LTEStatus.UL_DataRate_Current]=0
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.PCI]=1
  [$IGD.WEB_GUI.Overview.LANStatus.MacAddress]=1
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.DL_Frequency]=0
  [$IGD.WEB_GUI.Network.LTE_Setting.Status.UL_Frequency]=0
  [$IGD.ManagementServer.ConnectionRequestURL]=1
)

declare -A SENT STORED

# value NAME SENT [STORED]: STORED defaults to SENT.
value() {
  SENT[$IGD.$1]=$2
  STORED[$IGD.$1]=${3-$2}
}

inform_values() {   # inform_values KIND IMSI
  local kind=$1 imsi=$2
  SENT=() STORED=()
  value WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.Uptime 3600
  value WEB_GUI.Network.LTE_Setting.Status.UL_MCS QAM16 16
  value WEB_GUI.Network.LTE_Setting.Status.TX_Power 23
  value DeviceInfo.SoftwareVersion V1.2.3_build45
  value WANDevice.1.X_TGT_WANNetConfigInfo.SINR2 12.5
  value WANDevice.1.X_TGT_WANNetConfigInfo.SINR1 14
  value WEB_GUI.Network.LTE_Setting.Status.RSRP2 -97
  value WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ -11
  value WEB_GUI.Network.LTE_Setting.Status.RSRQ -11.5
  value LANDevice.1.LANHostConfigManagement.DHCPServerEnable true 1
  value WEB_GUI.Network.LTE_Setting.Setting.Status Connected
  value WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ConnectionStatus Connected
  value WEB_GUI.Network.LTE_Setting.Status.RSRP1 -95
  value WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress 10.64.12.7
  value WEB_GUI.Overview.DeviceInfo.IMSI "$imsi"
  value WEB_GUI.Overview.DeviceInfo.IMEI 356789012345678
  value WANDevice.1.X_TGT_WANNetConfigInfo.EnodeBId 123456
  value DeviceInfo.MemoryStatus.Free 20480 20971520
  value WEB_GUI.Network.LTE_Setting.Status.DL_MCS QAM64 64
  value Time.CurrentLocalTime 2026-03-01T10:15:00+01:00
  value DeviceInfo.ProcessStatus.CPUUsage 7
  value WANDevice.1.X_TGT_WANNetConfigInfo.CellId 31610881
  value WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesSent 123456789
  value WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesReceived 987654321
  value WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsReceived 765432
  value WANDevice.1.WANEthernetInterfaceConfig.Stats.PacketsSent 234567
  value DeviceInfo.UpTime 86400
  value DeviceInfo.X_TGT_IMSI "$imsi"
  value WEB_GUI.Network.Network_Mode.WANIPAddress 10.64.12.7
  value WEB_GUI.Network.ScanMode.Settings.PCILock 0
  value WEB_GUI.Overview.LTEStatus.DnsServer 10.0.0.1,10.0.0.2
  value DeviceInfo.HardwareVersion HW2.0
  value DeviceInfo.Manufacturer TGT
  value DeviceInfo.ManufacturerOUI 00A0C6
  value DeviceInfo.ModelName LTE-R100
  value DeviceInfo.ModelNumber R100-EU
  value DeviceInfo.Description "LTE outdoor router"
  value DeviceInfo.ProductClass R100
  value DeviceInfo.SerialNumber SN0001
  value LANDevice.1.LANEthernetInterfaceConfig.1.Enable 1
  value LANDevice.1.LANEthernetInterfaceConfig.2.Enable false 0
  value WANDevice.1.WANEthernetInterfaceConfig.Enable true 1
  value WEB_GUI.Overview.LTEStatus.DL_DataRate_Current 15000
  value WEB_GUI.Overview.LTEStatus.UL_DataRate_Current 2500.5
  value WEB_GUI.Network.LTE_Setting.Status.PCI 301
  value WEB_GUI.Overview.LANStatus.MacAddress 00:A0:C6:12:34:56
  value WEB_GUI.Network.LTE_Setting.Status.DL_Frequency 1815.1
  value WEB_GUI.Network.LTE_Setting.Status.UL_Frequency 1720.1
  value ManagementServer.ConnectionRequestURL http://10.64.12.7:7547/cr

  case $kind in
    plain) ;;
    hostile)
      value DeviceInfo.Description $'Quote " and back\\slash, \\" and \\n as text,\na second line, tab\there, ünïcödé ✓ 日本 ending in \\'
      value DeviceInfo.ModelName 'LTE "Pro" C:\routers\ \'
      value DeviceInfo.SoftwareVersion $'V1.2.4 "beta"\tß'
      value DeviceInfo.HardwareVersion $'HW2.0\rrev B'
      value WEB_GUI.Network.LTE_Setting.Status.UL_MCS QAM256 256
      value WEB_GUI.Network.LTE_Setting.Status.DL_MCS QPSK 4
      value WEB_GUI.Network.LTE_Setting.Status.RSRP1 "-120 dBm" -120
      value WANDevice.1.X_TGT_WANNetConfigInfo.SINR1 "" -
      value WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ConnectionStatus Connecting
      value LANDevice.1.LANHostConfigManagement.DHCPServerEnable Enabled 1
      value WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesSent 123556789
      value WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesReceived 988654321
      ;;
    later)
      value DeviceInfo.UpTime 90000
      value WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesSent 124456789
      value WANDevice.1.WANEthernetInterfaceConfig.Stats.BytesReceived 999654321
      ;;
    *) die "unknown Inform $kind" ;;
  esac
  [ "${#SENT[@]}" = 49 ] || die "Inform $kind has ${#SENT[@]} parameters, not 49"
}

# XML text of a value. A carriage return goes as a character reference,
# since XML reading turns a raw one into a line feed. (The replacements are
# quoted: bash 5.2 puts the matched text in place of an unquoted &.)
xml_escape() {
  local v=${1//&/"&amp;"}
  v=${v//</"&lt;"}
  v=${v//>/"&gt;"}
  printf '%s' "${v//$'\r'/"&#13;"}"
}

# inform_envelope IMSI: the SOAP envelope of an Inform from router IMSI
# carrying the parameters of SENT (set by inform_values).
inform_envelope() {
  local imsi=$1 name list= n=0
  for name in "${!SENT[@]}"; do
    list+="<ParameterValueStruct><Name>$name</Name><Value xsi:type=\"xsd:string\">$(xml_escape "${SENT[$name]}")</Value></ParameterValueStruct>"
    n=$((n + 1))
  done
  printf '%s' "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:soap-enc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:cwmp=\"urn:dslforum-org:cwmp-1-2\">
<soap-env:Header><cwmp:ID soap-env:mustUnderstand=\"1\">e2e-$imsi-$RANDOM</cwmp:ID></soap-env:Header>
<soap-env:Body><cwmp:Inform>
<DeviceId><Manufacturer>TGT</Manufacturer><OUI>00A0C6</OUI><ProductClass>R100</ProductClass><SerialNumber>SN$imsi</SerialNumber></DeviceId>
<Event soap-enc:arrayType=\"cwmp:EventStruct[1]\"><EventStruct><EventCode>2 PERIODIC</EventCode><CommandKey></CommandKey></EventStruct></Event>
<MaxEnvelopes>1</MaxEnvelopes><CurrentTime>$(date -u +%Y-%m-%dT%H:%M:%SZ)</CurrentTime><RetryCount>0</RetryCount>
<ParameterList soap-enc:arrayType=\"cwmp:ParameterValueStruct[$n]\">$list</ParameterList>
</cwmp:Inform></soap-env:Body></soap-env:Envelope>"
}
