package sample

import scala.collection.mutable
import scala.util.{Failure, Success, Try}

sealed trait Shape:
  def area: Double

final case class Circle(r: Double) extends Shape:
  def area: Double = math.Pi * r * r

final case class Rect(w: Double, h: Double) extends Shape:
  def area: Double = w * h

object Main:
  private val cache = mutable.Map.empty[String, Double]

  def describe(s: Shape): String = s match
    case Circle(r) if r > 10 => s"big circle of radius $r"
    case Circle(r)           => s"circle ${r}"
    case Rect(w, h)          => f"rect $w%.1f x $h%.1f"

  def parse(text: String): Try[Shape] = Try {
    text.split(',').toList match
      case "c" :: r :: Nil      => Circle(r.toDouble)
      case "r" :: w :: h :: Nil => Rect(w.toDouble, h.toDouble)
      case _                    => throw IllegalArgumentException(text)
  }

  def main(args: Array[String]): Unit =
    for arg <- args do
      parse(arg) match
        case Success(shape) => println(describe(shape) + " " + cache.getOrElseUpdate(arg, shape.area))
        case Failure(e)     => Console.err.println(e.getMessage)
    val n = 0xFF + 1_000L
    println('c' -> n)
