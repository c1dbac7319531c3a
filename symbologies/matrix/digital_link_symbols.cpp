// GS1 Digital Link in a QR Code or a Data Matrix: the URI checked (or made
// from element strings) and carried as plain text, with no FNC1; the
// caption shows the element strings it stands for.
#include "symbologies/gs1_digital_link.h"
#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {

namespace {

int EncodeDigitalLink(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid, MatrixEncoder encoder) {
    grid.Clear();
    const std::string_view domain =
        input.Options.DlDomain.empty() ? gs1::DefaultDigitalLinkDomain : std::string_view(input.Options.DlDomain);
    if (!gs1::ValidDigitalLinkDomain(domain)) {
        return Fail(workspace, ResultInvalidInput, "error: dl-domain is https:// or http://, a host and an optional path");
    }
    const gs1::DigitalLink link = gs1::ReadDigitalLink(input.Data, domain);
    if (!link.Strings.Error.empty()) return Fail(workspace, link.Strings.Result, link.Strings.Error.c_str());
    const int result = encoder(workspace, {link.Uri, input.Options}, grid);
    if (!grid.Empty()) StoreMatrixCaption(workspace, link.Strings.Caption);
    return result;
}

}  // namespace

int EncodeGs1DlQrCode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return EncodeDigitalLink(workspace, input, grid, EncodeQrCode);
}

int EncodeGs1DlDataMatrix(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return EncodeDigitalLink(workspace, input, grid, EncodeDataMatrix);
}

}  // namespace kestrova
