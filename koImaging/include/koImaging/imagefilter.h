// Square 2-D filter kernels of float weights, for convolution on the GPU.
#pragma once

#include <koCore/buffer.h>
#include <koImaging/export.h>

namespace ko {

// Owns the size x size weights, row after row: weight (r, c) is element r * size + c.
class KO_IMAGING_EXPORT ImageFilter2D {
  public:
    // All weights 0. A negative size, or more than 2^24 weights (a side above 4096: more than
    // the convolution's float sum can take), throws ko::Exception naming the size.
    explicit ImageFilter2D(const int& size);
    ImageFilter2D(const ImageFilter2D& other);
    ImageFilter2D& operator=(const ImageFilter2D& other);
    virtual ~ImageFilter2D();

    // Unchecked.
    float& operator[](const int& i);
    // The first weight: what convolution receives.
    float* filter() const;
    // size() * size()
    int length() const;
    int size() const;

  protected:
    virtual void calculateFilter() = 0;

    int _size;
    Buffer<float> _filter;
};

// Normalised Gaussian weights. The size must be odd and positive (ko::Exception otherwise);
// sigma 0 gives NaN weights.
class KO_IMAGING_EXPORT GaussianFilter : public ImageFilter2D {
  public:
    GaussianFilter(const int& size, const float& sigma);
    GaussianFilter(const GaussianFilter& other);
    GaussianFilter& operator=(const GaussianFilter& other);
    ~GaussianFilter() override;

  protected:
    void calculateFilter() override;

  private:
    float _sigma;
};

// Laplacian-of-Gaussian weights, scaled so that they sum to 1 like the Gaussian's; the size must
// be odd and positive (ko::Exception otherwise).
class KO_IMAGING_EXPORT LaplacianOfGaussian : public ImageFilter2D {
  public:
    LaplacianOfGaussian(const int& size, const float& sigma);
    LaplacianOfGaussian(const LaplacianOfGaussian& other);
    LaplacianOfGaussian& operator=(const LaplacianOfGaussian& other);
    ~LaplacianOfGaussian() override;

  protected:
    void calculateFilter() override;

  private:
    float _sigma;
    float _sigma2;
    float _sigma4;
};

// Every weight 1 / (size * size); any positive size (ko::Exception otherwise).
class KO_IMAGING_EXPORT MeanFilter : public ImageFilter2D {
  public:
    explicit MeanFilter(const int& size);
    MeanFilter(const MeanFilter& other);
    MeanFilter& operator=(const MeanFilter& other);
    ~MeanFilter() override;

  protected:
    void calculateFilter() override;
};

}  // namespace ko
