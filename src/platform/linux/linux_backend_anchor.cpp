// Keeps the Linux backend library non-empty until its areas add their sources.
namespace quorrel::linux_backend {
int backendAnchor() { return 0; }
}  // namespace quorrel::linux_backend
