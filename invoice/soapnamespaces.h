#pragma once

// The XML namespaces of the integrators' SOAP messages and of the UBL-TR invoice. The
// clients write them and the test services that stand in for the integrators check them,
// so both take them from here.

#include <QLatin1String>

namespace soapns {

inline constexpr QLatin1String envelope("http://schemas.xmlsoap.org/soap/envelope/");
// The request elements of both services.
inline constexpr QLatin1String tempuri("http://tempuri.org/");
inline constexpr QLatin1String xsi("http://www.w3.org/2001/XMLSchema-instance");
inline constexpr QLatin1String xsd("http://www.w3.org/2001/XMLSchema");

// WS-Security of the Uyumsoft requests.
inline constexpr QLatin1String wsu(
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd");
inline constexpr QLatin1String wsse(
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");
inline constexpr QLatin1String passwordText(
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText");
// The Uyumsoft SOAP actions: this followed by the request name.
inline constexpr QLatin1String uyumsoftAction("http://tempuri.org/IIntegration/");

// The UBL invoice document.
inline constexpr QLatin1String ublInvoice("urn:oasis:names:specification:ubl:schema:xsd:Invoice-2");
inline constexpr QLatin1String cac("urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
inline constexpr QLatin1String cbc("urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
inline constexpr QLatin1String ds("http://www.w3.org/2000/09/xmldsig#");
inline constexpr QLatin1String ext("urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2");
inline constexpr QLatin1String xades("http://uri.etsi.org/01903/v1.3.2#");

} // namespace soapns
