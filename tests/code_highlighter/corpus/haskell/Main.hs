{-# LANGUAGE ScopedTypeVariables #-}
module Main (main) where

import qualified Data.Map.Strict as Map
import Data.List (sortBy)
import Data.Ord (comparing, Down (..))

-- | Counts the words of a text.
wordCounts :: String -> Map.Map String Int
wordCounts = foldr (\w -> Map.insertWith (+) w 1) Map.empty . words

data Shape = Circle Double | Rect Double Double
  deriving (Show, Eq)

area :: Shape -> Double
area (Circle r) = pi * r ^ (2 :: Int)
area (Rect w h) = w * h

class Describe a where
  describe :: a -> String

instance Describe Shape where
  describe s@(Circle _) = "circle of area " ++ show (area s)
  describe s = "shape of area " ++ show (area s)

main :: IO ()
main = do
  text <- getContents
  let top = take 5 . sortBy (comparing (Down . snd)) . Map.toList $ wordCounts text
  mapM_ (\(w, n) -> putStrLn (w ++ ": " ++ show n)) top
  print [x * 2 | x <- [1 .. 10 :: Int], even x]
  putStrLn $ describe (Rect 2.5 4)
  {- a block
     comment -}
  print ('c', 0x1F, 1.5e3)
