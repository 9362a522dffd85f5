// Keeps the library non-empty while its parts arrive.
namespace libtesk_detail {
int library_present = 1;
}
