# Summary statistics for a data set
library(stats)

load_data <- function(path, sep = ",") {
  if (!file.exists(path)) {
    stop(sprintf("missing file: %s", path))
  }
  read.csv(path, sep = sep, stringsAsFactors = FALSE)
}

summarise <- function(df, col) {
  values <- df[[col]]
  list(
    mean = mean(values, na.rm = TRUE),
    sd = sd(values, na.rm = TRUE),
    n = length(values[!is.na(values)])
  )
}

df <- data.frame(x = c(1, 2, 3.5, NA), y = letters[1:4])
result <- summarise(df, "x")
for (name in names(result)) {
  cat(name, ":", format(result[[name]], digits = 3), "\n")
}
squares <- sapply(1:10, function(i) i^2)
flag <- TRUE && !FALSE
big <- 1e6L
