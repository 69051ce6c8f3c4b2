# Checks the dynamic symbol table of libkoImaging: the exported interface of the image model is
# there, and nothing of its header-only classes is.
# Run as: cmake -DNM=<nm> -DLIBRARY=<libkoImaging.so> -P test_exports.cmake

execute_process(
  COMMAND "${NM}" -DC --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(required
  "ko::convertTo8Bit(ko::Image<long> const&)"
  "ko::convertTo8Bit(ko::Image<unsigned short> const&)"
  "ko::convertTo16Bit(ko::Image<long> const&)"
  "ko::convertTo16Bit(ko::Image<double> const&)"
  "ko::convertTo16Bit(ko::Image<unsigned char> const&)"
  "ko::Rect::Rect(int const&, int const&, int const&, int const&)"
  "ko::Rect::Rect(ko::Rect const&)"
  "ko::Rect::operator=(ko::Rect const&)"
  "ko::ImageFilter2D::ImageFilter2D(int const&)"
  "ko::ImageFilter2D::ImageFilter2D(ko::ImageFilter2D const&)"
  "ko::ImageFilter2D::operator=(ko::ImageFilter2D const&)"
  "ko::ImageFilter2D::~ImageFilter2D()"
  "ko::ImageFilter2D::operator[](int const&)"
  "ko::ImageFilter2D::filter() const"
  "ko::ImageFilter2D::length() const"
  "ko::ImageFilter2D::size() const"
  "vtable for ko::ImageFilter2D"
  "typeinfo for ko::ImageFilter2D"
  "ko::GaussianFilter::GaussianFilter(int const&, float const&)"
  "ko::LaplacianOfGaussian::LaplacianOfGaussian(int const&, float const&)"
  "ko::MeanFilter::MeanFilter(int const&)"
  "ko::ImageHistogram::ImageHistogram()"
  "ko::ImageHistogram::ImageHistogram(int const&)"
  "ko::ImageHistogram::create(int const&)"
  "ko::ImageHistogram::ImageHistogram(ko::ImageHistogram const&)"
  "ko::ImageHistogram::ImageHistogram(ko::ImageHistogram&&)"
  "ko::ImageHistogram::operator=(ko::ImageHistogram const&)"
  "ko::ImageHistogram::operator=(ko::ImageHistogram&&)"
  "ko::ImageHistogram::~ImageHistogram()"
  "ko::ImageHistogram::size() const"
  "ko::ImageHistogram::at(int const&) const"
  "ko::ImageHistogram::operator[](int const&) const"
  "ko::ImageHistogram::data() const")
foreach(filter GaussianFilter LaplacianOfGaussian MeanFilter)
  list(APPEND required
    "ko::${filter}::${filter}(ko::${filter} const&)"
    "ko::${filter}::operator=(ko::${filter} const&)"
    "ko::${filter}::~${filter}()"
    "ko::${filter}::calculateFilter()"
    "vtable for ko::${filter}"
    "typeinfo for ko::${filter}")
endforeach()

# Header-only code compiled into the library stays hidden. ko::Image<...>, ko::Point2D<...> and
# ko::ImageSize may appear as parameter types, never as the class of a member.
set(forbidden
  "ko::Buffer<"
  "ko::Image<[^>]*>::"
  "ko::ImageLayout"
  "ko::(Const)?PixelIterator<"
  "ko::(Const)?RowIterator<"
  "ko::Exception"
  "ko::FileNotFoundException"
  "ko::Point2D<[^>]*>::"
  "ko::ImageSize::"
  "ko::(max|min)Intensity<"
  "ko::saturateCast<"
  "ko::detail::")

set(problems "")
foreach(symbol IN LISTS required)
  string(FIND "${symbols}" "${symbol}" position)
  if(position EQUAL -1)
    string(APPEND problems "  not exported: ${symbol}\n")
  endif()
endforeach()

string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
  foreach(pattern IN LISTS forbidden)
    if(line MATCHES "${pattern}")
      string(APPEND problems "  exported but header-only: ${line}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "${LIBRARY}:\n${problems}")
endif()
list(LENGTH required count)
message(STATUS "${LIBRARY}: ${count} exported symbols present, no header-only code exported")
